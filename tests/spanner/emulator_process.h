// EmulatorProcess: one Cloud Spanner emulator (its REST gateway and the
// emulator behind it) on free loopback ports, in a process group of its own.
// A helper process leads the group and kills it as a whole once the test
// program's end of a pipe closes, so that no emulator outlives the program,
// also when the program dies. Tests that kill or freeze an emulator use one
// of their own; the shared one of a test program is one of these too.
//
// The gateway is looked for at kEmulatorGateway, or where
// HALVANE_SPANNER_EMULATOR names it.
//
// Thread rules: one thread drives a process.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

namespace halvane::testing {

inline constexpr char kEmulatorGateway[] =
    "/usr/lib/google-cloud-sdk/bin/cloud_spanner_emulator/gateway_main";

// The gateway this run uses: HALVANE_SPANNER_EMULATOR when set, else
// kEmulatorGateway.
std::string EmulatorGatewayPath();

class EmulatorProcess {
 public:
  // Picks the ports; nothing runs yet.
  EmulatorProcess();
  // Kills what runs.
  ~EmulatorProcess();
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  // Starts the emulator, or starts it again on the same ports after Kill
  // (empty: the emulator keeps nothing across a restart), and waits until
  // it answers. The failure says why, with the emulator's output.
  ::testing::AssertionResult Start();
  // SIGKILL to every process of the emulator; returns once they are gone.
  void Kill();
  // SIGSTOP to the gateway and the emulator (its requests wait, its
  // connections stay open), and SIGCONT.
  void Freeze();
  void Thaw();

  // "127.0.0.1:PORT" of the REST gateway: known once it has started (a
  // first start whose ports were taken meanwhile moves to others).
  std::string rest_host() const;

 private:
  std::string Log() const;
  ::testing::AssertionResult StartOnPorts();
  // SIGKILL to the group; returns once its leader is gone.
  void KillGroup();

  int grpc_port_ = 0;
  int http_port_ = 0;
  pid_t leader_ = -1;  // leads the group; -1 when nothing runs
  int lifeline_ = -1;  // the program's end of the leader's pipe
  bool ever_started_ = false;
  std::string log_path_;
};

}  // namespace halvane::testing
