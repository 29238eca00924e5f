#pragma once
// The icon library's one table: every image group with its resource prefix,
// its design size (pixels at 192 pixels per inch) and its names in list order
// (menus and toolbars use positions in these lists as image indexes), and for
// each name the icon of the Breeze theme its picture is rendered from. The
// build's icon tool reads this table to make "Icons/QORIcons.rcc"; the image
// module reads it to fill its lists. Plain C++, so the tool needs no more.

namespace qoricons {

struct TIconEntry {
  const char *Name;    // the image name, e.g. "Add File"
  const char *Breeze;  // icon name in the Breeze theme
};

struct TIconGroup {
  const char *ListName;     // the image list, e.g. "vilMenuImages"
  const char *GroupPrefix;  // resource group prefix, e.g. "MENU_"
  const char *ItemPrefix;   // collection item name prefix, e.g. "Menu\\"
  int DesignSize;
  const TIconEntry *Entries;
  int Count;
};

inline constexpr TIconEntry ItemToolbar[] = {
    {"Add File", "document-new"},
    {"Add Folder", "folder-new"},
    {"Add Image", "insert-image"},
    {"Add properties", "document-properties"},
    {"Add List", "view-list-details"},
    {"Edit", "document-edit"},
    {"Delete Document", "edit-delete"},
    {"Duplicate", "edit-copy"},
    {"Export", "document-export"},
    {"Refresh", "view-refresh"},
    {"Expand All", "expand-all"},
    {"Collapse All", "collapse-all"},
    {"New", "list-add"},
};

// Positions follow the item kinds (0 to 8), then note, protocol and folder.
inline constexpr TIconEntry ItemTree[] = {
    {"Synthesis", "applications-science"},
    {"Treatment", "tools"},
    {"Characterization", "view-statistics"},
    {"Measurement", "measure"},
    {"Testing", "run-build"},
    {"Computing", "computer"},
    {"Specimen", "draw-cuboid"},
    {"Model", "object-group"},
    {"Note", "view-pim-notes"},
    {"Protocol", "view-pim-tasks"},
    {"Folder", "folder"},
};

// "Refresh" and "Show Archived" appear twice: the toolbar uses both positions.
inline constexpr TIconEntry ProjectToolbar[] = {
    {"Add File", "document-new"},       {"Add Folder", "folder-new"},
    {"Edit", "document-edit"},          {"Arrow Up", "go-up"},
    {"Delete Document", "edit-delete"}, {"Refresh", "view-refresh"},
    {"Show Archived", "view-visible"},  {"Refresh", "view-refresh"},
    {"Show Archived", "view-visible"},  {"New", "list-add"},
};

inline constexpr TIconEntry ProjectTree[] = {
    {"Project", "folder-documents"},
    {"Folder", "folder"},
};

// Positions 0 to 62; position 49 is used by no command.
inline constexpr TIconEntry Menu[] = {
    {"Export", "document-export"},
    {"Import", "document-import"},
    {"Logout", "system-log-out"},
    {"Exit", "application-exit"},
    {"Dashboard", "go-home"},
    {"Copy", "edit-copy"},
    {"Add File", "document-new"},
    {"Add Folder", "folder-new"},
    {"Edit", "document-edit"},
    {"Delete Document", "edit-delete"},
    {"Arrow Up", "go-up"},
    {"Down Right", "go-next-view-page"},
    {"Refresh", "view-refresh"},
    {"Duplicate", "edit-copy"},
    {"Show Archived", "view-visible"},
    {"Archive", "archive-insert"},
    {"Share", "document-share"},
    {"Add Image", "insert-image"},
    {"Add properties", "document-properties"},
    {"Add List", "view-list-details"},
    {"New", "list-add"},
    {"New Procedure", "view-process-tree"},
    {"New Action", "run-build"},
    {"Note", "view-pim-notes"},
    {"Protocol", "view-pim-tasks"},
    {"Value", "measure"},
    {"Analyze", "office-chart-line"},
    {"Open File", "document-open"},
    {"Users", "system-users"},
    {"Templates", "folder-templates"},
    {"Equipment", "tools"},
    {"Value Types", "format-list-unordered"},
    {"File Types", "text-x-generic"},
    {"Equipment Types", "games-config-options"},
    {"Action Types", "view-list-text"},
    {"Import Data", "document-import"},
    {"Reconfigure", "configure"},
    {"Analysis", "office-chart-area"},
    {"Protocol Review", "document-edit-sign"},
    {"Unit Converter", "accessories-calculator"},
    {"Settings", "configure"},
    {"Audit Log", "view-history"},
    {"Recycle Bin", "user-trash"},
    {"Tag Editor", "tag"},
    {"Theme", "color-management"},
    {"Quick Start", "help-contents"},
    {"Manual", "help-contents"},
    {"Keyboard", "input-keyboard"},
    {"Bug Report", "tools-report-bug"},
    {"Info", "dialog-information"},
    {"About", "help-about"},
    {"Export Config", "document-save-as"},
    {"Search", "edit-find"},
    {"Clear", "edit-clear"},
    {"Eye", "view-visible"},
    {"Move", "transform-move"},
    {"Regen Previews", "view-preview"},
    {"Favorite", "bookmark-new"},
    {"New Item", "document-new"},
    {"DB Maintenance", "server-database"},
    {"Extract Values", "labplot-xy-fit-curve"},
    {"Audit Rules", "view-certificate"},
    {"Data Completeness", "task-complete"},
};

// Looked up by name; "Generic" first.
inline constexpr TIconEntry FileType[] = {
    {"Generic", "unknown"},
    {"PDF", "application-pdf"},
    {"XLSX", "application-vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"CSV", "text-csv"},
    {"DAT", "text-x-generic"},
    {"ASCII", "text-plain"},
    {"LOG", "text-x-log"},
    {"TIFF", "image-tiff"},
    {"OPJU", "application-x-object"},
    {"XRDML", "application-xml"},
    {"RP4", "application-octet-stream"},
    {"DSC", "text-x-script"},
    {"FIBPS", "image-x-generic"},
    {"ZRW", "application-octet-stream"},
    {"MIT", "x-office-spreadsheet"},
    {"LMPIN", "application-x-executable-script"},
    {"DUMP", "application-x-object"},
    {"DOCX", "application-vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"PPTX", "x-office-presentation"},
    {"PNG", "image-png"},
    {"BMP", "image-bmp"},
    {"JPG", "image-jpeg"},
    {"TXT", "text-plain"},
    {"DM3", "image-x-generic"},
    {"DSR", "application-octet-stream"},
    {"HTML", "text-html"},
    {"VK4", "image-x-generic"},
    {"JSON", "application-json"},
    {"XML", "text-xml"},
};

template <int N>
constexpr int count(const TIconEntry (&)[N]) {
  return N;
}

// In the order of the image module's lists.
inline constexpr TIconGroup Groups[] = {
    {"ilItemsToolbar", "ITEM_TB_", "ToolBar\\", 48, ItemToolbar, count(ItemToolbar)},
    {"ilItems", "ITEM_TREE_", "", 32, ItemTree, count(ItemTree)},
    {"vilProjectToolBar", "PROJECT_TB_", "Project\\", 48, ProjectToolbar, count(ProjectToolbar)},
    {"ProjectTreeImages", "PROJECT_TREE_", "Items\\", 32, ProjectTree, count(ProjectTree)},
    {"vilMenuImages", "MENU_", "Menu\\", 40, Menu, count(Menu)},
    {"vilFileTypeImages", "FILETYPE_", "FileType\\", 32, FileType, count(FileType)},
};
inline constexpr int GroupCount = int(sizeof Groups / sizeof Groups[0]);

static_assert(count(ItemToolbar) == 13 && count(ItemTree) == 11 && count(ProjectToolbar) == 10 && count(ProjectTree) == 2 &&
              count(Menu) == 63 && count(FileType) == 29);

}  // namespace qoricons
