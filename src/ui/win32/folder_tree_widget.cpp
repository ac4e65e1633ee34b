// The folder tree: Desktop, Documents and Computer (the third node overall),
// the drives below Computer and their folders, each level filled when it is
// first expanded. Its items are drawn here, in the tree's colours or the
// layout's own, with the shell's small folder icons.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "platform/system.h"
#include "ui/win32/common_controls.h"
#include "ui/win32/win32_widget.h"

namespace qvp::ui::win32 {
namespace {

// Both string types hold 16-bit units on Windows, so copying unit by unit changes nothing.
std::wstring Wide(const AnsiString& text) {
  const WideString wide = platform::AnsiToWide(text);
  return std::wstring(wide.begin(), wide.end());
}

AnsiString Narrow(const std::wstring& text) {
  return platform::WideToAnsi(WideString(text.begin(), text.end()));
}

AnsiString SpecialFolder(int id) {
  wchar_t path[MAX_PATH] = L"";
  if (FAILED(::SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return IncludeTrailingSlash(Narrow(path));
}

std::wstring DisplayName(const AnsiString& path, const wchar_t* fallback) {
  SHFILEINFOW info{};
  if (!path.empty() && ::SHGetFileInfoW(Wide(path).c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME) &&
      info.szDisplayName[0])
    return info.szDisplayName;
  return fallback;
}

// Ties each tree item to its folder path. An item's lParam is an index into nodes_ and filled_,
// which grow together and never shrink, so an index stays valid for the life of the tree. Fill
// creates the children of an item on its first expansion, whether the user opens it or
// SelectFolder does.
class FolderTreeWidget : public Win32Widget {
 public:
  explicit FolderTreeWidget(PageArea& area) : Win32Widget(area, ControlKind::ShellTree) {
    flags_[ControlFlag::Border] = true;
    Attach(::CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"",
                             WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | TVS_HASBUTTONS |
                                 TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                             0, 0, 0, 0, area.Window(), nullptr, ::GetModuleHandleW(nullptr), nullptr));
    ::SendMessageW(Window(), TVM_SETEXTENDEDSTYLE, TVS_EX_DOUBLEBUFFER, TVS_EX_DOUBLEBUFFER);
    // An empty image list only makes room in front of each text for the icons drawn there.
    images_.Reset(ImageListCreate(16, 16, ILC_COLOR32, 1, 1));
    // The tree view does not take over the list. images_ owns it and destroys it only after the
    // destructor's body has taken the window down.
    TreeView_SetImageList(Window(), images_.Get(), TVSIL_NORMAL);
    // Added first, so Desktop has index 0, which the filled_[0] line below relies on.
    const HTREEITEM desktop = Add(TVI_ROOT, SpecialFolder(CSIDL_DESKTOPDIRECTORY), L"Desktop", false);
    Add(desktop, SpecialFolder(CSIDL_PERSONAL), L"Documents", true);
    computer_ = Add(desktop, "", L"Computer", true);
    // Desktop's two children are added by hand. Marking it as filled keeps Fill from listing the
    // desktop directory's own folders below them.
    filled_[0] = true;
    TreeView_Expand(Window(), desktop, TVE_EXPAND);
  }
  // The window goes first: its last notifications must find the tree whole.
  ~FolderTreeWidget() override { window_.Reset(); }

  void SetColour(std::uint32_t colour) override {
    colour_ = colour;
    TreeView_SetBkColor(Window(), colour);
  }
  void SetTreeColours(const TreeColours& colours) override {
    if (colours.Font) custom_.Font = colours.Font;
    if (colours.SelectedFont) custom_.SelectedFont = colours.SelectedFont;
    if (colours.SelectedBack) custom_.SelectedBack = colours.SelectedBack;
    ::InvalidateRect(Window(), nullptr, TRUE);
  }

  // Walks down from Computer, one backslash at a time: "C:\Games\Maps" is looked up as "c:\", then
  // "c:\games\", then "c:\games\maps\", each among the children of the node found before. A level
  // has to be filled before it is searched, because its items do not exist until then.
  bool SelectFolder(const AnsiString& path) override {
    const AnsiString wanted = AsciiLowerCase(IncludeTrailingSlash(path));
    HTREEITEM node = computer_;
    HTREEITEM found = nullptr;
    for (std::size_t at = wanted.find('\\'); at != AnsiString::npos; at = wanted.find('\\', at + 1)) {
      Fill(node);
      TreeView_Expand(Window(), node, TVE_EXPAND);
      const AnsiString prefix = wanted.substr(0, at + 1);
      HTREEITEM child = TreeView_GetChild(Window(), node);
      while (child && AsciiLowerCase(nodes_[Index(child)].Path) != prefix)
        child = TreeView_GetNextSibling(Window(), child);
      // The levels opened so far stay expanded, and the selection is left as it was.
      if (!child) return false;
      node = found = child;
    }
    if (!found) return false;
    // Moving the selection makes the tree send TVN_SELCHANGED, so a change handler that is set
    // runs during this call.
    TreeView_SelectItem(Window(), found);
    TreeView_EnsureVisible(Window(), found);
    return true;
  }

  AnsiString SelectedFolder() const override {
    const HTREEITEM selected = TreeView_GetSelection(Window());
    // Computer has an empty path, so selecting it gives the same answer as no selection.
    return selected ? nodes_[Index(selected)].Path : AnsiString();
  }

  LRESULT OnNotify(NMHDR* header) override {
    switch (header->code) {
      case TVN_ITEMEXPANDINGW: {
        const auto* change = reinterpret_cast<NMTREEVIEWW*>(header);
        // This notification comes before the level opens, so the children are in place when it is
        // drawn. Collapsing sends it too and needs no filling. The 0 returned lets the change go
        // ahead.
        if (change->action & TVE_EXPAND) Fill(change->itemNew.hItem);
        return 0;
      }
      case TVN_SELCHANGEDW:
        if (changed_) changed_();
        return 0;
      case NM_CUSTOMDRAW:
        return Draw(reinterpret_cast<NMTVCUSTOMDRAW*>(header));
      default:
        return 0;
    }
  }

 private:
  struct Node {
    AnsiString Path;  // with "\" at its end; empty for Computer
  };

  // Reads back the position that Add stored in the item's lParam, the only link from a tree handle
  // to its path.
  std::size_t Index(HTREEITEM item) const {
    TVITEMW data{};
    data.mask = TVIF_PARAM | TVIF_HANDLE;
    data.hItem = item;
    TreeView_GetItem(Window(), &data);
    return static_cast<std::size_t>(data.lParam);
  }

  // The entries are pushed before the insertion because the item carries their position: the first
  // item gets 0, the next 1.
  HTREEITEM Add(HTREEITEM parent, const AnsiString& path, const std::wstring& text, bool children) {
    nodes_.push_back({path});
    filled_.push_back(false);
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    // The field is not const because the same structure also receives text; an insertion only
    // reads it.
    insert.item.pszText = const_cast<wchar_t*>(text.c_str());
    insert.item.lParam = static_cast<LPARAM>(nodes_.size() - 1);
    // Decides whether an expand button is drawn. Folders get one before anyone has looked inside,
    // and Fill removes it from a node that turns out to have no children.
    insert.item.cChildren = children ? 1 : 0;
    return TreeView_InsertItem(Window(), &insert);
  }

  // The children of a node, once: the drives below Computer, the visible folders below a folder.
  void Fill(HTREEITEM item) {
    const std::size_t index = Index(item);
    if (filled_[index]) return;
    // Set before reading, so an empty or unreadable folder is not tried again. Folders created on
    // disk after this do not appear in the level.
    filled_[index] = true;
    std::vector<std::pair<AnsiString, std::wstring>> children;
    if (item == computer_) {
      const DWORD drives = ::GetLogicalDrives();
      for (int letter = 0; letter < 26; ++letter) {
        // Bit 0 stands for A: and bit 25 for Z:, so a mask of 12 (bits 2 and 3) gives "C:\" and
        // "D:\".
        if (!(drives & (1u << letter))) continue;
        const AnsiString root = AnsiString(1, static_cast<char>('A' + letter)) + ":\\";
        // The fallback points into a temporary string, which lives until the end of this
        // statement.
        children.emplace_back(root, DisplayName(root, Wide(root).c_str()));
      }
    } else {
      const AnsiString folder = nodes_[index].Path;
      WIN32_FIND_DATAW found{};
      const platform::win32::FindHandle search(::FindFirstFileW(Wide(folder + "*").c_str(), &found));
      if (search) {
        do {
          const std::wstring name = found.cFileName;
          // The search also returns "." and "..", which would list the folder and its parent again
          // below the folder itself.
          if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
              (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) || name == L"." || name == L"..")
            continue;
          children.emplace_back(folder + Narrow(name) + "\\", name);
        } while (::FindNextFileW(search.Get(), &found));
      }
      // The order of a file search depends on the file system, so folders are sorted by name
      // without regard to ASCII case. Sorting comes before adding because Add puts each item last.
      // Drives are already in letter order.
      std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
        return AsciiLowerCase(Narrow(a.second)) < AsciiLowerCase(Narrow(b.second));
      });
    }
    for (const auto& [path, text] : children) Add(item, path, text, true);
    if (children.empty()) {
      // cChildren stays 0 from the initialiser, which takes the expand button away.
      TVITEMW data{};
      data.mask = TVIF_CHILDREN | TVIF_HANDLE;
      data.hItem = item;
      TreeView_SetItem(Window(), &data);
    }
  }

  // The tree draws lines and buttons; the item's area, its text and its icon are drawn here.
  LRESULT Draw(NMTVCUSTOMDRAW* draw) {
    // Each answer asks for the next stage: the first for a call per item, the second for a call
    // after the tree has drawn that item. Only in that last stage is anything painted here, over
    // the tree's own text.
    if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYPOSTPAINT;
    if (draw->nmcd.dwDrawStage != CDDS_ITEMPOSTPAINT) return CDRF_DODEFAULT;
    const auto item = reinterpret_cast<HTREEITEM>(draw->nmcd.dwItemSpec);
    RECT area{}, row{};
    if (!TreeView_GetItemRect(Window(), item, &area, TRUE) ||
        !TreeView_GetItemRect(Window(), item, &row, FALSE))
      return CDRF_DODEFAULT;
    // The text's rectangle is stretched to the right edge of the row. Its left edge stays, so the
    // lines, the button and the icon's place are not painted over.
    area.right = row.right;
    const UINT state = TreeView_GetItemState(Window(), item, TVIS_SELECTED | TVIS_EXPANDED);
    const bool selected = (state & TVIS_SELECTED) != 0;
    // The tree's own colours hold until the layout sets others. The custom Font colour is for
    // unselected items only.
    COLORREF text = draw->clrText, back = draw->clrTextBk;
    if (selected) {
      if (custom_.SelectedFont) text = *custom_.SelectedFont;
      if (custom_.SelectedBack) back = *custom_.SelectedBack;
    } else if (custom_.Font) {
      text = *custom_.Font;
    }
    const HDC dc = draw->nmcd.hdc;
    const platform::win32::GdiObject<HBRUSH> brush(::CreateSolidBrush(back));
    ::FillRect(dc, &area, brush.Get());
    wchar_t label[MAX_PATH] = L"";
    TVITEMW data{};
    data.mask = TVIF_TEXT | TVIF_HANDLE;
    data.hItem = item;
    data.pszText = label;
    data.cchTextMax = MAX_PATH;
    TreeView_GetItem(Window(), &data);
    const platform::win32::Selection font(
        dc, reinterpret_cast<HFONT>(::SendMessageW(Window(), WM_GETFONT, 0, 0)));
    ::SetTextColor(dc, text);
    ::SetBkMode(dc, TRANSPARENT);
    ::TextOutW(dc, area.left + 2, area.top + 2, label, static_cast<int>(wcslen(label)));
    // Computer's path is empty, so it gets no icon. The 16-pixel icon starts 18 pixels left of the
    // text, in the room the image list keeps: with the text at 60 it covers 42 to 57. The shell
    // hands out a new icon handle on each call, so it is destroyed after drawing, or every repaint
    // would lose one.
    const AnsiString& path = nodes_[Index(item)].Path;
    SHFILEINFOW info{};
    if (!path.empty() &&
        ::SHGetFileInfoW(Wide(path).c_str(), 0, &info, sizeof info,
                         SHGFI_ICON | SHGFI_SMALLICON | ((state & TVIS_EXPANDED) ? SHGFI_OPENICON : 0)) &&
        info.hIcon) {
      ::DrawIconEx(dc, area.left - 18, area.top, info.hIcon, 16, 16, 0, nullptr, DI_NORMAL);
      ::DestroyIcon(info.hIcon);
    }
    return CDRF_DODEFAULT;
  }

  ImageList images_;
  // Fill recognises Computer by this handle and lists drives below it instead of folders;
  // SelectFolder starts its walk here.
  HTREEITEM computer_ = nullptr;
  std::vector<Node> nodes_;
  // Parallel to nodes_: true once the item's children have been dealt with.
  std::vector<bool> filled_;
  TreeColours custom_;
};

}  // namespace

std::unique_ptr<Widget> CreateFolderTreeWidget(PageArea& area, const AnsiString&) {
  return std::make_unique<FolderTreeWidget>(area);
}

}  // namespace qvp::ui::win32
