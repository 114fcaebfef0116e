#include "sql/formula/formula.h"

#include <utility>

#include "kernel/base/scope_exit.h"
#include "kernel/text/value_text.h"
#include "sql/formula/parser.h"

namespace korrindel {
namespace {

// The parser limits the depth of one tree, but formulas that read one another stack theirs up. The
// step from one to the next takes about as much stack as a few levels do.
constexpr uint32_t kMaxRunningDepth = 4 * ENG_ExprParser::kMaxDepth;
constexpr uint32_t kDepthOfEntering = 3;

thread_local uint32_t gRunningDepth = 0;
// Whether the formula that runs outermost has met the end of a chain that was too long. Every
// formula on that chain then reads NULL, lest the one behind the end read it as a 0 and count on.
thread_local bool gChainCutOff = false;

}  // namespace

ENG_Formula::ENG_Formula(std::string_view text, std::unique_ptr<const ENG_FormulaScope> scope)
    : mScope(std::move(scope)), mRoot(ENG_ExprParser::Parse(text, *mScope)) {}

bool ENG_Formula::CanEnter() const {
  if (mRunning) return false;
  if (gRunningDepth + mRoot->GetDepth() < kMaxRunningDepth) return true;
  gChainCutOff = true;
  return false;
}

template <class Action>
auto ENG_Formula::Enter(Action action) const -> decltype(action()) {
  if (gRunningDepth == 0) gChainCutOff = false;
  if (!CanEnter()) return {};
  const KRN_ValueRestorer running(mRunning, true);
  const KRN_ValueRestorer depth(gRunningDepth,
                                gRunningDepth + mRoot->GetDepth() + kDepthOfEntering);
  return action();
}

template <class T>
T ENG_Formula::GetNumber(RecID record) {
  const std::optional<T> value = Enter([&] { return mRoot->Get<T>(record); });
  mNull = !value || gChainCutOff;
  return mNull ? 0 : *value;
}

int32_t ENG_Formula::GetLong(RecID record) { return GetNumber<int32_t>(record); }

int64_t ENG_Formula::GetLLong(RecID record) { return GetNumber<int64_t>(record); }

double ENG_Formula::GetDouble(RecID record) { return GetNumber<double>(record); }

char* ENG_Formula::GetStringToBuffer(RecID record, std::span<char> buffer) {
  const auto limit = static_cast<uint32_t>(buffer.empty() ? 0 : buffer.size() - 1);
  char* end = KRN_CopyTerminated({}, buffer);
  mNull = !Enter([&] {
    const std::optional<size_t> length = mRoot->GetBufferContents(record, limit, mText);
    KRN_CopyTerminated(mText, buffer);
    end += length.value_or(mText.size());
    return length.has_value();
  });
  mNull = mNull || gChainCutOff;
  return end;
}

std::optional<std::string> ENG_Formula::GetString(RecID record, uint32_t maxLength) {
  std::string text;
  mNull = !Enter([&] { return mRoot->GetText({record, ENG_TextForm::String, maxLength}, text); });
  mNull = mNull || gChainCutOff;
  if (mNull) return std::nullopt;
  return text;
}

uint32_t ENG_Formula::GetLengthBound(RecID record) {
  return Enter([&] { return mRoot->GetLengthBound(record); });
}

bool ENG_Formula::IsChanged() {
  return Enter([&] { return mRoot->IsChanged(); });
}

bool ENG_Formula::DependsOnField(const KRN_BaseField& field) const {
  return Enter([&] { return mRoot->DependsOnField(field); });
}

}  // namespace korrindel
