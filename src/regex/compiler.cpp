// The compiler makes one pass over the pattern, and neither builds a tree nor recurses. It writes
// each atom as it reads it. A quantifier or a '|' then inserts its instruction in front of code
// that is already there, and the open groups wait on a stack for their ')'.

#include "regex/compiler.h"

#include <optional>
#include <vector>

#include "regex/bracket.h"
#include "regex/code_writer.h"
#include "regex/compile_error.h"
#include "regex/pattern_reader.h"
#include "regex/program.h"
#include "regex/repetition.h"

namespace korrindel {
namespace {

constexpr uint32_t kMostGroups = 253;
constexpr size_t kLongestLiteralRun = 127;

class Compiler {
 public:
  Compiler(std::string_view pattern, uint32_t options, const RGX_TranslateTable* translate,
           RGX_Program& program, bool rewriteOneByteBodies)
      : mReader(pattern),
        mCode(program.code),
        mProgram(program),
        mTranslate(translate),
        mPosixLine((options & RGX_OPT_POSIX_LINE) != 0),
        mRewriteOneByteBodies(rewriteOneByteBodies) {
    SetOptions(options);
  }

  void Compile() {
    while (!mReader.AtEnd()) CompileNext();
    JoinAlternatives();
    if (!mGroups.empty()) throw xRGX_CompileError{kRegexUnmatchedOpen};
  }

 private:
  // The alternatives of the innermost open group, or of the pattern.
  struct Alternatives {
    size_t start = 0;                   // of the one being written
    std::optional<size_t> pendingJump;  // ends the one before it, and has no target yet
  };

  struct OpenGroup {
    size_t start;  // its opening instruction tells its kind
    Alternatives enclosing;
    uint32_t options;
  };

  void CompileNext() {
    const uint8_t byte = mReader.Read();
    if (HasOption(RGX_OPT_EXTENDED) && SkipLayout(byte)) return;
    switch (byte) {
      case '^':
        return mCode.Append(mPosixLine ? RGX_Op::BegBuf : RGX_Op::BegLine);
      case '$':
        return mCode.Append(mPosixLine ? RGX_Op::EndBuf : RGX_Op::EndLine);
      case '.':
        return WriteAtom(HasOption(RGX_OPT_POSIX_LINE) ? RGX_Op::AnyByte : RGX_Op::AnyChar);
      case '[':
        return CompileBracket();
      case '(':
        return mReader.Accept('?') ? CompileExtension() : OpenCapturingGroup();
      case ')':
        return CloseGroup();
      case '|':
        return BeginAlternative();
      case '*':
      case '+':
      case '?':
        return CompileQuantifier(byte);
      case '{':
        return CompileInterval();
      case '\\':
        return CompileEscape();
      default:
        return WriteLiteral(byte);
    }
  }

  bool SkipLayout(uint8_t byte) {
    if (byte != '#') return RGX_IsInClass(byte, kByteLayout);
    mReader.SkipPast('\n');
    return true;
  }

  // Options

  bool HasOption(uint32_t option) const { return (mOptions & option) != 0; }

  void SetOptions(uint32_t options) {
    mOptions = options;
    mReader.SetTranslate(HasOption(RGX_OPT_IGNORE_CASE) ? mTranslate : nullptr);
  }

  static uint32_t OptionOfLetter(uint8_t letter) {
    if (letter == 'i') return RGX_OPT_IGNORE_CASE;
    if (letter == 'p') return RGX_OPT_POSIX_LINE;
    if (letter == 'x') return RGX_OPT_EXTENDED;
    throw xRGX_CompileError{kRegexUndefinedOption};
  }

  // Reads up to the ')' or ':'. A group opens under the new options, so they outlast it.
  void CompileOptionList() {
    bool removing = false;
    while (!mReader.Accept(')')) {
      if (mReader.Accept(':')) return Open(RGX_Op::Nop);
      if (mReader.Accept('-')) {
        removing = true;
      } else {
        SwitchOption(OptionOfLetter(mReader.ReadRaw()), !removing);
      }
    }
  }

  void SwitchOption(uint32_t option, bool on) {
    if (HasOption(option) == on) return;
    SetOptions(mOptions ^ option);
    // This ends the literal run, whose opcode reflects the old options.
    if (option != RGX_OPT_EXTENDED) mCode.Append(RGX_Op::Nop);
  }

  // Atoms

  void WriteAtom(RGX_Op op, std::initializer_list<uint8_t> operands = {}) {
    mLastStart = mCode.End();
    mCode.Append(op, operands);
  }

  // An escaped byte is never folded.
  void WriteLiteral(uint8_t byte, bool escaped = false) {
    escaped = escaped || byte == kRegexEscape;
    const size_t literal = LiteralWithRoomFor(escaped ? 2 : 1);
    if (escaped) mCode.ExtendLiteral(literal, kRegexEscape);
    mCode.ExtendLiteral(literal, byte);
  }

  // A byte joins the run before it, unless a quantifier may follow that must repeat it alone.
  size_t LiteralWithRoomFor(size_t size) {
    if (mPendingLiteral && mCode.IsLast(*mPendingLiteral) && !mReader.NextIsOneOf("+?*^{") &&
        mCode.At(*mPendingLiteral).Bytes().size() + size <= kLongestLiteralRun) {
      return *mPendingLiteral;
    }
    const size_t literal = mCode.End();
    WriteAtom(mReader.Folding() ? RGX_Op::ExactFolded : RGX_Op::Exact, {0});
    mPendingLiteral = literal;
    return literal;
  }

  void CompileBracket() {
    if (mReader.AtEnd()) throw xRGX_CompileError{kRegexInvalid};
    const bool negated = mReader.Accept('^');
    RGX_ByteSet members = RGX_ReadBracketItems(mReader);
    if (negated && mPosixLine) members.set('\n');
    WriteSet(members, negated);
  }

  void WriteSet(const RGX_ByteSet& members, bool negated) {
    mLastStart = mCode.End();
    mCode.AppendSet(mReader.Folding() ? WithOtherCases(members) : members, negated);
  }

  // The bytes that fold to the same as some member.
  RGX_ByteSet WithOtherCases(const RGX_ByteSet& members) const {
    RGX_ByteSet folded;
    for (size_t byte = 0; byte < members.size(); ++byte) {
      if (members[byte]) folded.set(mReader.Fold(static_cast<uint8_t>(byte)));
    }
    return RGX_BytesWhere([&](uint8_t byte) { return folded.test(mReader.Fold(byte)); });
  }

  // Escapes

  void CompileEscape() {
    if (mReader.AtEnd()) throw xRGX_CompileError{kRegexInvalid};
    if (mReader.NextIsOneOf("123456789")) return CompileBackReferenceOrOctal();
    const uint8_t letter = mReader.ReadRaw();
    if (const std::optional<RGX_Op> op = AssertionOfEscape(letter)) return mCode.Append(*op);
    switch (letter) {
      case '0':
        return CompileOctal();
      case 'x':
        return WriteLiteral(mReader.ScanHex(), /*escaped=*/true);
      case 'w':
        return WriteAtom(RGX_Op::WordChar);
      case 'W':
        return WriteAtom(RGX_Op::NotWordChar);
      case 's':
      case 'S':
        return WriteSet(RGX_BytesOfClass(kByteLayout), letter == 'S');
      case 'd':
      case 'D':
        return WriteSet(RGX_BytesOfClass(kByteDigit), letter == 'D');
      default:
        return WriteLiteral(RGX_EscapeChar(letter));
    }
  }

  std::optional<RGX_Op> AssertionOfEscape(uint8_t letter) const {
    if (letter == 'A') return RGX_Op::BegBuf;
    if (letter == 'z') return RGX_Op::EndBuf;
    if (letter == 'Z') return mPosixLine ? RGX_Op::EndBuf : RGX_Op::EndLastLine;
    if (letter == 'b') return RGX_Op::WordBound;
    if (letter == 'B') return RGX_Op::NotWordBound;
    if (letter == '<') return RGX_Op::WordBeg;
    if (letter == '>') return RGX_Op::WordEnd;
    return std::nullopt;
  }

  // The digits name a group if one with their number has been opened.
  void CompileBackReferenceOrOctal() {
    RGX_PatternReader ahead = mReader;
    const uint32_t group = ahead.ScanDecimal(kMostGroups + 1).value_or(0);
    if (group >= mProgram.registerCount) return CompileOctal();
    mReader = ahead;
    mProgram.hasBackReference = true;
    WriteAtom(mReader.Folding() ? RGX_Op::DuplicateFolded : RGX_Op::Duplicate,
              {static_cast<uint8_t>(group)});
  }

  void CompileOctal() { WriteLiteral(static_cast<uint8_t>(mReader.ScanOctal()), /*escaped=*/true); }

  // Repetition

  size_t AtomToRepeat() const {
    if (!mLastStart) throw xRGX_CompileError{kRegexInvalid};
    return *mLastStart;
  }

  void CompileQuantifier(uint8_t quantifier) {
    const size_t atom = AtomToRepeat();
    Repeat(atom, RGX_ReadQuantifier(mReader, quantifier));
  }

  void CompileInterval() {
    const size_t atom = AtomToRepeat();
    const std::optional<RGX_Repetition> interval = RGX_ReadInterval(mReader);
    if (!interval) return WriteLiteral('{');
    Repeat(atom, *interval);
  }

  void Repeat(size_t atom, RGX_Repetition repetition) {
    mPendingLiteral.reset();
    RGX_WriteRepetition(mCode, atom, repetition, mProgram, mRewriteOneByteBodies);
  }

  // Groups and alternatives

  // After "(?".
  void CompileExtension() {
    if (mReader.NextIsOneOf("-ipx")) return CompileOptionList();
    const uint8_t kind = mReader.ReadRaw();
    if (kind == ':') return Open(RGX_Op::Nop);
    if (kind == '=') return Open(RGX_Op::LookAhead, {0, 0});
    if (kind == '!') return Open(RGX_Op::NegativeLookAhead, {0, 0});
    if (kind != '#') throw xRGX_CompileError{kRegexUndefinedSequence};
    if (!mReader.SkipPast(')')) throw xRGX_CompileError{kRegexPrematureEnd};
  }

  void OpenCapturingGroup() {
    if (mReader.AtEnd()) throw xRGX_CompileError{kRegexPrematureEnd};
    if (mProgram.registerCount > kMostGroups) throw xRGX_CompileError{kRegexTooBig};
    Open(RGX_Op::StartMemory, {static_cast<uint8_t>(mProgram.registerCount++)});
  }

  void Open(RGX_Op op, std::initializer_list<uint8_t> operands = {}) {
    mGroups.push_back({mCode.End(), mAlternatives, mOptions});
    mCode.Append(op, operands);
    mAlternatives = {mCode.End(), std::nullopt};
    mLastStart.reset();
  }

  void CloseGroup() {
    if (mGroups.empty()) throw xRGX_CompileError{kRegexUnmatchedClose};
    const OpenGroup group = mGroups.back();
    mGroups.pop_back();
    JoinAlternatives();
    mAlternatives = group.enclosing;
    SetOptions(group.options);
    mPendingLiteral.reset();
    mLastStart = group.start;

    const RGX_Instruction opening = mCode.At(group.start);
    if (opening.Op() == RGX_Op::StartMemory) {
      mCode.Append(RGX_Op::StopMemory, {opening.Group()});
    } else if (opening.Op() != RGX_Op::Nop) {
      CloseLookAhead(group.start);
    }
  }

  void CloseLookAhead(size_t start) {
    const bool positive = mCode.At(start).Op() == RGX_Op::LookAhead;
    mCode.Append(positive ? RGX_Op::LookAheadEnd : RGX_Op::PopAndFail);
    mCode.SetTarget(start, mCode.End());
    mLastStart = mCode.End();  // a quantifier that follows repeats nothing
  }

  // Each alternative jumps to the jump that ends the next, so that only one is ever pending.
  void BeginAlternative() {
    mCode.InsertJump(mAlternatives.start, RGX_Op::OnFailureJump);
    JoinAlternatives();
    const size_t jump = mCode.AppendJump(RGX_Op::Jump);
    mCode.SetTarget(mAlternatives.start, mCode.End());
    mAlternatives = {mCode.End(), jump};
    mPendingLiteral.reset();
    mLastStart.reset();
  }

  void JoinAlternatives() {
    if (mAlternatives.pendingJump) mCode.SetTarget(*mAlternatives.pendingJump, mCode.End());
  }

  RGX_PatternReader mReader;
  RGX_CodeWriter mCode;
  RGX_Program& mProgram;
  const RGX_TranslateTable* const mTranslate;
  const bool mPosixLine;  // as the caller set it: (?p) changes only what '.' matches
  const bool mRewriteOneByteBodies;
  uint32_t mOptions = 0;

  // A quantifier repeats the code from here on: the last atom, and the assertions after it.
  std::optional<size_t> mLastStart;
  std::optional<size_t> mPendingLiteral;
  Alternatives mAlternatives;
  std::vector<OpenGroup> mGroups;
};

}  // namespace

void RGX_WriteProgram(std::string_view pattern, uint32_t options,
                      const RGX_TranslateTable* translate, RGX_Program& program,
                      bool rewriteOneByteBodies) {
  if (translate != nullptr) program.translate = *translate;
  Compiler(pattern, options, translate, program, rewriteOneByteBodies).Compile();
}

}  // namespace korrindel
