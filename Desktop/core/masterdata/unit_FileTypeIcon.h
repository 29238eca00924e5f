#pragma once
// The picture of a file type: the icon theme's icon of the extension's MIME
// type, or of a picture file the user chose, drawn at 32 x 32 on the button
// face colour and kept in the file type's "Icon" field as a BMP image.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

constexpr int FileTypeIconSize = 32;

// " pdf " -> ".pdf", ".PDF" stays ".PDF"; empty stays empty.
QString DottedExtension(const QString &Ext);
// The theme's icon of the MIME type of a file with this extension (the type's
// generic icon, then the theme's generic file icon when it has none); a plain
// page when the theme has none of them.
QImage ExtensionIconImage(const QString &Ext, const QColor &Ground);
// A picture file (.ico, .png, .svg and the other formats Qt reads) drawn at
// 32 x 32; null when it cannot be read.
QImage PictureFileIconImage(const QString &Path, const QColor &Ground);
// The "Icon" field's form of a picture: 32 x 32, BMP.
QByteArray IconFieldBytes(const QImage &Image);
// The stored picture; null when the field is empty or unreadable.
QImage IconFieldImage(const QByteArray &Bytes);

// Where no desktop names an icon theme (no desktop session, the offscreen
// platform), the program looks for Breeze in the system's icon folders
// itself: "breeze" or, on a dark style, "breeze-dark". A theme the desktop
// chose is kept. True when the theme in use has a generic file icon.
bool EnsureIconTheme(bool Dark);
