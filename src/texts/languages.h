#pragma once
// Interface languages: numbered texts loaded from the archive's language
// files, "<LANGn>" tokens, named placeholders with live values, and the
// sequence every text on screen goes through.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/types.h"

namespace qvp::texts {

// The numbers the program itself asks for.
enum FixedText : std::uint16_t {
  kTextFreeSpace = 7,
  kTextBack = 12,
  kTextNext = 13,
  kTextCancel = 14,
  kTextNextOnPatchPage = 15,
  kTextCancelOnFinishPage = 16,
  kTextCopyingFile = 17,
  kTextExtractingFile = 18,
  kTextItemProgress = 19,
  kTextPatchingArchive = 20,
  kTextFailure = 23,
  kTextRegistryValues = 24,
  kTextFolders = 25,
  kTextUninstallWord = 26,
  kTextCloseQuestion = 27,
  kTextCloseCaption = 28,
  kTextVfsUpdate = 29,
  kTextRestartToInstall = 30,        // the finish page's note: files in use are replaced at the restart
  kTextRestartToRemove = 31,         // the uninstaller's: files in use are removed then
  kTextRollingBack = 170,            // the status line while a cancelled or failed run is put back
  kTextNothingInstalledTitle = 171,  // the finish page's title then
  kTextCancelledNothingInstalled = 172,
  kTextFailedNothingInstalled = 173,
  kTextStopQuestion = 174,  // Cancel, Esc or the close box while the run goes on
};

struct TLID {
  std::uint16_t Number = 0;
  WideString Text;
};

class TLanguage {
 public:
  WideString Name = u"Untitled";
  // The free part of its archive entry's name ("German" of "LANGUAGE-German"),
  // the name the script gave it; empty for a language read from elsewhere.
  AnsiString EntryName;
  std::vector<std::uint16_t> Identifiers;
  std::vector<TLID> Texts;

  // Line 1 the name, line 2 the identifiers, then one numbered text per line.
  // Raises ConversionError for a bad number or identifier list, Error when lines are missing.
  void LoadFromBuffer(const std::uint8_t* data, std::size_t size);
};

class TLanguages {
 public:
  void AddLanguage(const std::uint8_t* data, std::size_t size, const AnsiString& entryName = {});
  // The first language listing the identifier, or -1.
  int FindLanguage(std::uint16_t identifier) const;
  // The current language's first text of that number, or "NOT FOUND " and the number.
  WideString GetText(std::uint16_t number) const;
  // The same, or fallback where the language has no such text (a language
  // file older than the text).
  WideString GetTextOr(std::uint16_t number, const WideString& fallback) const;
  // Replaces every "<LANGn>" token (exact case) by text n. Tokens inside the
  // inserted texts are resolved too, but a text never inside itself: a token
  // met again while its own text is being resolved is left as written. So is
  // a token nested kMaxTokenDepth texts deep, and once the inserted texts
  // would pass kMaxInsertedLength characters in all (an empty one counts as
  // one), that token and the rest of every text being resolved stay as
  // written: a small language file can never make a text run away.
  // Raises ConversionError for a token without ">" or with a bad number.
  // With no language loaded the text comes back unchanged.
  WideString ResolveTokens(const WideString& text) const;

  static constexpr std::size_t kMaxTokenDepth = 32;
  static constexpr std::size_t kMaxInsertedLength = 64 * 1024;

  int Count() const { return static_cast<int>(languages_.size()); }
  const TLanguage& Language(int index) const { return languages_[static_cast<std::size_t>(index)]; }
  void Clear() {
    languages_.clear();
    CurrentIndex = -1;
  }

  std::int32_t CurrentIndex = -1;

 private:
  // The current language's first text of that number, or nullptr.
  const WideString* FindText(std::uint16_t number) const;
  std::vector<TLanguage> languages_;
};

// Named placeholders ("<%SETUPTITLE%>") whose values are read at every use.
class TLanguageStrings {
 public:
  using ValueSource = std::function<WideString()>;
  void AddPlaceholder(const WideString& name, ValueSource value);
  WideString ApplyPlaceholders(const WideString& text) const;
  void Clear() { strings_.clear(); }

 private:
  struct TLanguageString {
    WideString Name;  // lower-cased
    ValueSource Value;
  };
  std::vector<TLanguageString> strings_;
};

// Tokens, then "<BR>" as a line break (CR), then placeholders.
WideString ResolveDisplayText(const TLanguages& languages, const TLanguageStrings& strings,
                              const WideString& text);

}  // namespace qvp::texts
