#pragma once
// Preview of a script: its first lines drawn on an 800 x 600 canvas in the
// theme's colours and the given font, then fitted into the box.

#include <QFont>
#include <QImage>
#include <QStringList>

QImage RenderTextPreview(const QStringList& lines, const QFont& font, int maxWidth, int maxHeight);
