// A host program that is killed after a flush: a child process takes random steps on the table
// model, flushes, and is killed by its parent with SIGKILL. A second model with the same seed
// takes the same steps in another database, and must find all of them in the killed one.
// KORRINDEL_RANDOM_STEPS and KORRINDEL_RANDOM_SEED set the most steps and the seed. Another child
// is killed while it streams large values past its flush.

#include <gtest/gtest.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill is POSIX, not in <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>

#include "tests/binding/plugin_fixture.h"
#include "tests/binding/table_model.h"

namespace korrindel::test {
namespace {

constexpr int32_t kSmallestCache = 1;

// Runs `work` in a child process, which calls its argument when it is ready to die and waits
// there. Returns whether it got so far before the kill.
bool RunAndKill(const std::function<void(const std::function<void()>&)>& work) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    work([&] {
      const char ready = testing::Test::HasFailure() ? 'f' : 'r';
      if (write(pipeEnds[1], &ready, 1) != 1) _exit(1);
      for (;;) pause();
    });
    _exit(1);
  }
  close(pipeEnds[1]);
  char ready = 0;
  const bool isReady = child > 0 && read(pipeEnds[0], &ready, 1) == 1 && ready == 'r';
  close(pipeEnds[0]);
  if (child < 0) return false;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return isReady && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class KilledProcess : public StoppedPluginTest {};

TEST_F(KilledProcess, KeepsAllThatItFlushed) {
  mHost.Call("KorrindelInit", kSmallestCache);
  const uint32_t seed = NumberFromEnvironment("KORRINDEL_RANDOM_SEED", 11);
  std::mt19937 random(seed);
  const auto most = static_cast<int32_t>(NumberFromEnvironment("KORRINDEL_RANDOM_STEPS", 300));
  for (int32_t mode = 1; mode <= 8; ++mode) {
    const int32_t steps = std::uniform_int_distribution<int32_t>(1, most)(random);
    SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(steps) + " steps");
    const ModelOptions options{.mode = mode, .seed = seed + static_cast<uint32_t>(mode)};
    const std::string killed = mFolder.PathOf("killed" + std::to_string(mode));
    ASSERT_TRUE(RunAndKill([&](const std::function<void()>& die) {
      TableModel model(mHost, killed, options);
      for (int32_t step = 0; step < steps; ++step) model.Step();
      model.Flush();
      die();
    }));

    TableModel model(mHost, mFolder.PathOf("kept" + std::to_string(mode)), options);
    for (int32_t step = 0; step < steps; ++step) ASSERT_NO_FATAL_FAILURE(model.Step());
    ASSERT_NO_FATAL_FAILURE(model.Reopen(killed));
    model.Check();
  }
}

// Values of many transfers are written back while they stream in, before any flush. A process
// killed in the middle of such a stream leaves each flushed value whole, in both storage modes.
TEST_F(KilledProcess, KeepsTheLargeValuesThatItFlushedBeforeItStreamedMore) {
  constexpr int32_t kFlushed = 6;
  constexpr int32_t kStreamed = 20;
  const auto value = [](int32_t row) {
    std::mt19937 random(row);
    std::string bytes(100'000, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
  };
  mHost.Call("KorrindelInit", 64 << 20);
  for (const int32_t mode : {kSingleFile, 4}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const Object item = Item("values" + std::to_string(mode));
    ASSERT_TRUE(RunAndKill([&](const std::function<void()>& die) {
      const Object db = mHost.New("KDataBase");
      const Object table = mHost.New("KBaseObject", "files");
      const Object data = mHost.New("KBLOB", "data", 10240);
      EXPECT_TRUE(db.Call("Create", item, mode, 32768));
      for (int32_t row = 1; row <= kFlushed + kStreamed; ++row) {
        table.Call("SetBlank");
        data.Call("WriteRawData", value(row));
        table.Call("AddRecord");
        if (row == kFlushed) db.Call("Flush");
      }
      EXPECT_EQ(db.Get("ErrNumber"), 0);
      die();
    }));

    const Object db = mHost.New("KDataBase");
    ASSERT_TRUE(db.Call("Open", item));
    const Object table = db.Call("BaseObject", "files");
    const Object data = table.Call("Field", "data");
    ASSERT_GE(table.Get("RecordCount").AsInteger(), kFlushed);
    for (int32_t row = 1; row <= kFlushed; ++row) {
      table.Call("GoToRecID", row);
      EXPECT_TRUE(data.Call("ReadRawData") == value(row)) << "row " << row;
    }
    EXPECT_EQ(DiagnoseFirstLine(mHost, mFolder, db), "All right!");
    db.Call("Close");
  }
}

}  // namespace
}  // namespace korrindel::test
