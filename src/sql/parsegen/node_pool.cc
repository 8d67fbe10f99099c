#include "sql/parsegen/node_pool.h"

#include <array>
#include <new>
#include <utility>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVANE_NODE_POOL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HALVANE_NODE_POOL_ASAN 1
#endif

#ifdef HALVANE_NODE_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define HALVANE_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define HALVANE_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define HALVANE_POISON(block, size) ((void)(block), (void)(size))
#define HALVANE_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace halvane::parsegen {
namespace {

// Block sizes are rounded up to a granule: one list per multiple of it.
constexpr size_t kGranule = 16;
constexpr size_t kLists = kNodePoolLargestBlock / kGranule;
static_assert(kNodePoolLargestBlock % kGranule == 0);
static_assert(alignof(std::max_align_t) <= kGranule);

struct FreeBlock {
  FreeBlock* next;
};

size_t ListOf(size_t size) { return (size + kGranule - 1) / kGranule - 1; }
size_t BlockBytes(size_t list) { return (list + 1) * kGranule; }

class ThreadLists;

// Plain values, readable in any destructor run at thread exit: the lists of
// this thread, once made, and whether they are gone already. After that
// the thread allocates and frees through the general allocator.
thread_local ThreadLists* this_thread_lists = nullptr;
thread_local bool this_thread_lists_gone = false;

class ThreadLists {
 public:
  ThreadLists() {
    child_lists_.reserve(kNodePoolChildLists);
    this_thread_lists = this;
  }
  ~ThreadLists() {
    for (size_t list = 0; list < kLists; ++list) {
      while (void* block = Pop(list)) ::operator delete(block);
    }
    for (ChildList& children : child_lists_) {
      HALVANE_UNPOISON(children.data(), children.capacity() * sizeof(*children.data()));
    }
    this_thread_lists = nullptr;
    this_thread_lists_gone = true;
  }

  ThreadLists(const ThreadLists&) = delete;
  ThreadLists& operator=(const ThreadLists&) = delete;

  // A block of `list`'s size, or null when the list is empty.
  void* Pop(size_t list) {
#ifdef HALVANE_NODE_POOL_ASAN
    if (kept_[list].empty()) return nullptr;
    void* block = kept_[list].back();
    kept_[list].pop_back();
    HALVANE_UNPOISON(block, BlockBytes(list));
#else
    FreeBlock* block = heads_[list];
    if (block == nullptr) return nullptr;
    heads_[list] = block->next;
#endif
    bytes_ -= BlockBytes(list);
    return block;
  }

  // Whether the list took `block`; it does not past the thread's bound.
  bool Push(void* block, size_t list) {
    if (bytes_ + BlockBytes(list) > kNodePoolCacheBytes) return false;
#ifdef HALVANE_NODE_POOL_ASAN
    try {
      kept_[list].push_back(block);
    } catch (const std::bad_alloc&) {
      return false;
    }
#else
    auto* free_block = static_cast<FreeBlock*>(block);
    free_block->next = heads_[list];
    heads_[list] = free_block;
#endif
    bytes_ += BlockBytes(list);
    HALVANE_POISON(block, BlockBytes(list));
    return true;
  }

  size_t bytes() const { return bytes_; }

  void TakeChildList(ChildList& children) {
    if (child_lists_.empty()) return;
    children = std::move(child_lists_.back());
    child_lists_.pop_back();
    HALVANE_UNPOISON(children.data(), children.capacity() * sizeof(*children.data()));
  }

  // Requires: `children` is empty, with storage of at most
  // kNodePoolLargestChildList children.
  void GiveChildList(ChildList& children) {
    if (child_lists_.size() == kNodePoolChildLists) return;
    HALVANE_POISON(children.data(), children.capacity() * sizeof(*children.data()));
    // Within the capacity reserved: no allocation.
    child_lists_.push_back(std::move(children));
  }

  size_t child_lists() const { return child_lists_.size(); }

 private:
#ifdef HALVANE_NODE_POOL_ASAN
  // Under AddressSanitizer the blocks are listed outside themselves: a block
  // is poisoned whole, and the leak checker follows no pointer kept in
  // poisoned memory, so a list linked through its blocks would show them
  // as leaked.
  std::array<std::vector<void*>, kLists> kept_;
#else
  std::array<FreeBlock*, kLists> heads_{};
#endif
  size_t bytes_ = 0;
  std::vector<ChildList> child_lists_;
};

// This thread's lists, made on first use; null once they are gone.
ThreadLists* Lists() {
  if (this_thread_lists != nullptr) return this_thread_lists;
  if (this_thread_lists_gone) return nullptr;
  thread_local ThreadLists lists;
  return &lists;
}

}  // namespace

void* NodePool::Allocate(size_t size) {
  if (size == 0 || size > kNodePoolLargestBlock) return ::operator new(size);
  const size_t list = ListOf(size);
  if (ThreadLists* lists = Lists()) {
    if (void* block = lists->Pop(list)) return block;
  }
  return ::operator new(BlockBytes(list));
}

void NodePool::Free(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  if (size == 0 || size > kNodePoolLargestBlock) {
    ::operator delete(block);
    return;
  }
  ThreadLists* lists = Lists();
  if (lists == nullptr || !lists->Push(block, ListOf(size))) ::operator delete(block);
}

size_t NodePool::CachedBytes() {
  ThreadLists* lists = Lists();
  return lists == nullptr ? 0 : lists->bytes();
}

void NodePool::TakeChildList(ChildList& children) noexcept {
  if (ThreadLists* lists = Lists()) lists->TakeChildList(children);
}

void NodePool::GiveChildList(ChildList& children) noexcept {
  children.clear();
  const size_t capacity = children.capacity();
  if (capacity == 0 || capacity > kNodePoolLargestChildList) return;
  if (ThreadLists* lists = Lists()) lists->GiveChildList(children);
}

size_t NodePool::CachedChildLists() {
  ThreadLists* lists = Lists();
  return lists == nullptr ? 0 : lists->child_lists();
}

PooledTokenFactory& PooledTokenFactory::Instance() {
  static PooledTokenFactory factory;
  return factory;
}

std::unique_ptr<antlr4::CommonToken> PooledTokenFactory::create(
    std::pair<antlr4::TokenSource*, antlr4::CharStream*> source, size_t type,
    const std::string& text, size_t channel, size_t start, size_t stop, size_t line,
    size_t char_position_in_line) {
  auto token = std::make_unique<PooledToken>(source, type, channel, start, stop);
  token->setLine(line);
  token->setCharPositionInLine(char_position_in_line);
  if (!text.empty()) token->setText(text);
  return token;
}

std::unique_ptr<antlr4::CommonToken> PooledTokenFactory::create(size_t type,
                                                                const std::string& text) {
  return std::make_unique<PooledToken>(type, text);
}

}  // namespace halvane::parsegen
