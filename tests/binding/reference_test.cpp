// The host programs that the README and the host reference show are the ones that are built and
// run.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "host/host.h"
#include "tests/platform/temp_folder.h"

namespace korrindel::test {
namespace {

// The first ```cpp block of a page.
std::string ShownProgram(const std::string& page) {
  const std::string text = ReadFileText(KORRINDEL_SOURCE_DIR "/" + page);
  const size_t start = text.find("```cpp\n");
  if (start == std::string::npos) return "";
  const size_t body = start + 7;
  return text.substr(body, text.find("```\n", body) - body);
}

// The lines between the line `begin` and the next line "}", without their first two blanks.
std::string FunctionBody(const std::string& source, const std::string& begin) {
  std::string body;
  size_t line = source.find(begin + '\n');
  if (line == std::string::npos) return "";
  for (line += begin.size() + 1; source.compare(line, 2, "}\n") != 0;) {
    const size_t end = source.find('\n', line);
    if (end == std::string::npos) return "";
    const size_t indent = source.compare(line, 2, "  ") == 0 ? 2 : 0;
    body += source.substr(line + indent, end + 1 - line - indent);
    line = end + 1;
  }
  return body;
}

using namespace host;

// Runs in a folder, and goes back to the one before.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& path) { std::filesystem::current_path(path); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  ~WorkingFolder() { std::filesystem::current_path(mBefore); }

 private:
  const std::filesystem::path mBefore = std::filesystem::current_path();
};

// clang-format off
void RunTheHostReferenceExample() {
  Host host(KORRINDEL_LIBRARY);                 // link the CMake target korrindel_host_program
  host.Call("KorrindelInit", 8 << 20);

  Object db = host.New("KDataBase");
  Object people = host.New("KBaseObject", "People");     // declared in the current database
  Object name = host.New("KVarChar", "name", 100);       // declared in the current table
  if (!db.Call("Create", FolderItem("people"), 1, 32768)) std::cerr << db.Get("ErrString");

  name.Set("Value", "Ada");
  people.Call("AddRecord");

  Object cursor = db.Call("SqlSelect", "SELECT name FROM People");
  auto column = cursor.Call("Field", 1)->BindProperty<String>("Value");   // looked up once
  auto next = cursor.BindMethod<bool()>("NextRecord");
  do std::cout << column.Get().GetText() << '\n'; while (next());

  host.Call("KorrindelShutDown");
}
// clang-format on

TEST(HostReference, ShowsAProgramThatRuns) {
  const std::string source = ReadFileText(KORRINDEL_SOURCE_DIR "/tests/binding/reference_test.cpp");
  EXPECT_EQ(ShownProgram("docs/host-api.md"),
            FunctionBody(source, "void RunTheHostReferenceExample() {"));

  const TempFolder folder;
  std::string output;
  std::string errors;
  {
    const WorkingFolder inside(folder.GetPath());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunTheHostReferenceExample();
    output = testing::internal::GetCapturedStdout();
    errors = testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(output, "Ada\n");
  EXPECT_EQ(errors, "");
  EXPECT_EQ(folder.List(), (std::vector<std::string>{"people.kor"}));
}

TEST(HostReference, TheReadmeShowsTheHelloProgram) {
  EXPECT_EQ(ShownProgram("README.md"),
            ReadFileText(KORRINDEL_SOURCE_DIR "/examples/hello/hello.cpp"));
}

}  // namespace
}  // namespace korrindel::test
