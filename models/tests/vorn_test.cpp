// vorn: the two lines, the wait for Enter, and the drawn signal.dat left alone.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "models/tests/model_fixture.h"

namespace qv::models::testing {
namespace {

using namespace std::chrono_literals;

const char* const kPrompt = "Uses Loud\\Mouse\r\npress Enter to continue\r\n";

TEST(Vorn, PrintsTwoLinesWaitsForEnterAndLeavesTheSampleFileAlone) {
  ScratchDir work;
  const std::string drawn(5160, '\x5a');
  write_bytes(work / "signal.dat", drawn);

  RunRequest request{kVorn.string(), {"10", work.path().string()}, work.path().string()};
  ChildProcess vorn(request);
  EXPECT_EQ(vorn.read_until("continue\r\n", 10s), kPrompt);
  // Without a line on its input it must still be waiting.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(vorn.running());
  vorn.send("\n");
  const auto result = vorn.wait();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, kPrompt);
  EXPECT_EQ(read_bytes(work / "signal.dat"), drawn);
  EXPECT_EQ(names_in(work.path()), std::set<std::string>{"signal.dat"});
}

TEST(Vorn, AConsoleThatCannotBeWrittenEndsWithARunTimeErrorReport) {
  RunRequest request{kVorn.string(), {}};
  request.stdout_file = "/dev/full";
  const auto result = run_program(request, "\n");
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.output.find("Runtime error " + std::to_string(result.status)), std::string::npos)
      << result.output;
}

}  // namespace
}  // namespace qv::models::testing
