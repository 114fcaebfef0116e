/*
 * Reads a dump block by block, pushes the blocks through expat and turns its callbacks into calls
 * on an ENG_DumpXMLLoadState. An exception from such a call is stored, stops the parser and is
 * thrown again once XML_Parse has returned. After the last block Load asks the state to end the
 * document, and until that has succeeded a scope guard stands ready to abandon the load.
 */
#include "dump/dump_xml_parser.h"

#include <expat.h>

#include <array>
#include <exception>

#include "dump/xml_load_state.h"
#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"

namespace korrindel {
namespace {

constexpr size_t kBlockLength = 8192;

// Expat, reporting to a load state. It opens no file itself, and it is given no handler that would
// fetch an external entity.
class Expat {
 public:
  explicit Expat(ENG_DumpXMLLoadState& state) : mState(state) {
    if (!mParser) throw xKRN_Exception(KRN_Error::NotEnoughRAM);
    XML_SetUserData(mParser.get(), this);
    XML_SetElementHandler(mParser.get(), OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(mParser.get(), OnCharacterData);
  }
  ~Expat() = default;
  Expat(const Expat&) = delete;
  Expat& operator=(const Expat&) = delete;

  void Parse(std::string_view block, bool isLast) {
    const XML_Status status =
        XML_Parse(mParser.get(), block.data(), static_cast<int>(block.size()), isLast);
    // Comes before the status check, since a stopped parser also reports an error, and that would
    // hide the real cause.
    if (mFailure) std::rethrow_exception(mFailure);
    if (status != XML_STATUS_OK) ThrowParseError();
  }

 private:
  [[noreturn]] void ThrowParseError() const {
    const XML_Error code = XML_GetErrorCode(mParser.get());
    throw xKRN_Exception(static_cast<KRN_Error>(code),
                         std::string(XML_ErrorString(code)) +
                             ", line: " + std::to_string(XML_GetCurrentLineNumber(mParser.get())) +
                             ", position " +
                             std::to_string(XML_GetCurrentColumnNumber(mParser.get())));
  }

  // No exception may cross expat, which can make a few more calls after it was told to stop.
  template <class Event>
  static void Deliver(void* userData, Event event) noexcept {
    Expat& self = *static_cast<Expat*>(userData);
    // After the first failure the remaining events are dropped, so the stored exception is not
    // replaced.
    if (self.mFailure) return;
    try {
      event(self.mState);
    } catch (...) {
      self.mFailure = std::current_exception();
      XML_StopParser(self.mParser.get(), /*resumable=*/XML_FALSE);
    }
  }

  // The attributes come as names and values in turn, and end with a null.
  static void OnStartElement(void* userData, const char* element, const char** attributes) {
    // The first attribute counts, whatever its name: Name="Buyer" gives "Buyer", and an element
    // without attributes gives null.
    const char* firstValue = attributes[0] ? attributes[1] : nullptr;
    Deliver(userData, [=](auto& state) { state.StartElement(element, firstValue); });
  }
  static void OnEndElement(void* userData, const char* element) {
    Deliver(userData, [=](auto& state) { state.EndElement(element); });
  }
  static void OnCharacterData(void* userData, const char* text, int length) {
    Deliver(userData, [=](auto& state) { state.AddText({text, static_cast<size_t>(length)}); });
  }

  ENG_DumpXMLLoadState& mState;
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> mParser{XML_ParserCreate(nullptr),
                                                                  XML_ParserFree};
  std::exception_ptr mFailure;
};

}  // namespace

void ENG_DumpXMLParser::Load(ENG_DataBase& database) {
  ENG_DumpXMLLoadState state(database, GetNewDataBasePath());
  Expat expat(state);
  // Declared after the state, so it runs while the state still exists.
  KRN_ScopeExit cleanUp([&] { state.Abandon(); });

  std::array<char, kBlockLength> block{};
  for (bool isLast = false; !isLast;) {
    const size_t length = Read(AsMutableBytes(block));
    // A short block is the last. A file of 16384 bytes takes blocks of 8192, 8192 and 0, and the
    // empty one tells expat that the input is over.
    isLast = length < block.size();
    expat.Parse({block.data(), length}, isLast);
  }
  state.EndDocument();
  cleanUp.Disarm();
}

}  // namespace korrindel
