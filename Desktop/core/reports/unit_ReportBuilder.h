#pragma once
// The printable report: one self-contained HTML document (style sheet, logo
// and preview pictures embedded) of a list of items with their protocols,
// values, files, tags, comments and latest signature. No database work: it
// reads what the caller hands it and the picture files it is pointed to.
//
// Stored HTML (free-text protocols, rich-text fields) is cleaned of active
// content and notes are rendered from their RTF, so nothing in a report file
// runs when it is opened in a browser with scripts on.
#include <QDateTime>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class TItem;
class TTag;
class TComment;
class TSignature;
class TTemplate;

enum TPaperSize { psA4, psLetter };

struct TReportOptions {
  bool IncludeMetadata = true;
  bool IncludeProtocols = true;
  bool IncludeValues = true;
  bool IncludeFiles = true;
  bool IncludeSignatures = true;
  bool IncludeComments = true;
  bool IncludeTags = true;
  TPaperSize PaperSize = psA4;
  QString LogoPath;  // full path of an image file; empty for no logo

  static TReportOptions Default() { return {}; }
};

// Protocol templates by id, shared by all items of one report.
using TReportTemplates = std::map<qint32, std::shared_ptr<TTemplate>>;

struct TReportItemData {
  std::shared_ptr<TItem> Item;
  std::vector<std::shared_ptr<TTag>> Tags;
  std::vector<std::shared_ptr<TComment>> Comments;
  std::shared_ptr<TSignature> Signature;  // the latest one, or none
  bool IntegrityOk = false;
  bool HasSignature = false;
  const TReportTemplates *Templates = nullptr;  // may be null
  QString StorageRoot;                          // empty: no preview pictures
  // A signed item: only the pictures made from the signed bytes are shown,
  // these (file id, picture file): the stored one its signature holds, or
  // one made from bytes checked against it. False: the stored pictures.
  bool PicturesChecked = false;
  std::map<qint32, QString> Pictures;
  // What the signature covers (its kind), in words; empty: not said.
  QString SignatureCovers;
};

class TReportBuilder {
 public:
  TReportBuilder() = delete;

  // The whole document. Throws std::runtime_error when a logo or preview
  // file exists but cannot be read.
  static QString BuildReport(const std::vector<TReportItemData> &Items, const TReportOptions &Options);
  // The same with the footer's generation time given.
  static QString BuildReport(const std::vector<TReportItemData> &Items, const TReportOptions &Options,
                             const QDateTime &GeneratedAt);

  // "&", "<", ">" and the double quote as references.
  static QString EscapeHtml(const QString &Text);
  // A stored tag colour (blue byte first, "#BBGGRR") as a CSS colour
  // "#rrggbb"; anything but "#" and six hex digits gives the default.
  static QString TagCssColor(const QString &Stored);
  // A note body (RTF, or plain text) as HTML built from the document: its
  // text escaped, paragraphs, lists, bold, italic and underline kept.
  static QString NoteHtml(const QString &FormData);
  // Base64 of the bytes, broken by CR LF after every 76 characters.
  static QByteArray Base64Lines(const QByteArray &Bytes);
};
