#pragma once
// The one cleaner for markup that arrives as data: titles and labels of form
// schemas, rich-text values of protocol forms, free-text protocols in
// reports. Schemas and protocols come from packages and other people; what
// they carry is shown, never run.
//
// The markup is parsed as a browser parses it (an HTML5 parser, in the
// context of a <div>) and written out again from the parsed tree, keeping
// only an allow-list of elements and attributes:
// - elements of text formatting, lists, tables, links and pictures stay;
//   script, style, embedded documents and objects, form controls, SVG and
//   MathML go with everything inside them; any other element goes but its
//   content stays;
// - attributes stay only when allowed for all elements ("title", "lang",
//   "dir", "class", and "style" without URLs, expressions or escapes) or for
//   their element; event handlers never are;
// - links ("href") lead only to web pages, mail or somewhere relative;
//   pictures ("src") come from the web, a relative place or a raster image
//   data URL (PNG, JPEG, GIF, WebP, BMP); the check reads the URL as the
//   browser will, after character references and the blanks and line breaks
//   its URL parser skips;
// - comments go; text is escaped;
// - markup nested so deeply that parsing it would take long (far beyond what
//   a browser's editor writes) is shown as text.
// What is written out is exactly what was checked: the browser parses the
// written text, not the original, so no spelling of the original can reach
// it. Markup that passes whole comes out as a browser would write it
// (innerHTML), so text stored by the form reads back unchanged.
#include <QString>
#include <QStringView>

QString CleanHtmlFragment(const QString &Html);

// Text as HTML text or attribute value: "&", "<" and ">" always escaped, and
// every character of Also besides (a double quote as "&quot;", a no-break
// space as "&nbsp;", any other as a numeric reference).
QString EscapeHtml(QStringView Text, QStringView Also = {});
