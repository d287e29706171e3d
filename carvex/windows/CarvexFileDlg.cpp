#include "carvex/windows/CarvexFileDlg.h"

#include <commdlg.h>

#include <vector>

#include "platform/windows/WinText.h"

namespace carvex::windows {
namespace {

using platform::win::Utf8;
using platform::win::Wide;

// Room for any path the system takes, long ones included.
constexpr DWORD kPathRoom = 32768;

// One file type: its label and pattern, each ended by a zero character,
// and a further zero ending the list.
std::wstring FilterList(const DialogRules::Chooser& chooser) {
  std::wstring list = Wide(chooser.filter_label);
  list += L'\0';
  list += Wide(chooser.pattern);
  list += L'\0';
  list += L'\0';
  return list;
}

bool Exists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// The chooser tests a name only when asked to insist that it exist, which
// would refuse a lost piece 0: the hook makes that test itself, with the
// chooser's own words, and lets the exception through.
bool CCarvexFileDlg::Refuses(HWND chooser, const std::wstring& path) const {
  if (Exists(path) || (accepts_missing_ && accepts_missing_(Utf8(path)))) return false;
  const std::wstring text = path + L"\nFile not found.\nCheck the file name and try again.";
  ::MessageBoxW(chooser, text.c_str(), Wide(chooser_.title).c_str(), MB_OK | MB_ICONWARNING);
  return true;
}

UINT_PTR CALLBACK CCarvexFileDlg::OpenHook(HWND hook, UINT message, WPARAM /*w*/, LPARAM l) {
  if (message != WM_NOTIFY) return 0;
  const auto* notice = reinterpret_cast<const OFNOTIFYW*>(l);
  if (notice->hdr.code != CDN_FILEOK) return 0;
  const auto* self = reinterpret_cast<const CCarvexFileDlg*>(notice->lpOFN->lCustData);
  if (!self->Refuses(::GetParent(hook), notice->lpOFN->lpstrFile)) return 0;
  ::SetWindowLongPtrW(hook, DWLP_MSGRESULT, 1);  // the chooser stays open
  return 1;
}

std::optional<std::string> CCarvexFileDlg::DoModal(HWND owner, const std::string& current) {
  std::vector<wchar_t> path(kPathRoom, L'\0');
  const std::wstring proposed = Wide(current);
  if (proposed.size() < kPathRoom) proposed.copy(path.data(), proposed.size());
  const std::wstring filter = FilterList(chooser_);
  const std::wstring title = Wide(chooser_.title);

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = path.data();
  ofn.nMaxFile = kPathRoom;
  ofn.lpstrTitle = title.c_str();
  // The working folder is used for nothing, and a chooser that moved it
  // would hold the chosen folder open.
  ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  BOOL accepted = FALSE;
  if (open_) {
    ofn.Flags |= OFN_ENABLEHOOK;
    ofn.lpfnHook = OpenHook;
    ofn.lCustData = reinterpret_cast<LPARAM>(this);
    accepted = ::GetOpenFileNameW(&ofn);
  } else {
    ofn.Flags |= OFN_OVERWRITEPROMPT;
    accepted = ::GetSaveFileNameW(&ofn);
  }
  if (!accepted) return std::nullopt;
  return Utf8(path.data());
}

}  // namespace carvex::windows
