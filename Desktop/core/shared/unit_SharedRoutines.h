#pragma once
// Small routines several windows share: fitting pictures into a box, the MD5
// of a file, opening a file or address with the desktop's application, and
// the private temporary folder.
#include <QImage>
#include <QSize>
#include <QString>

class IPrompter;

// Fits a picture of size Bitmap proportionally into Width x Height, never
// enlarging it. A computed side of 0 or less leaves that argument unchanged.
void FitBitmapSize(const QSize &Bitmap, int &Width, int &Height);
// FitBitmapSize, then resamples the picture to that size (smooth), in place.
void ScaleBitmapToFit(QImage &Bitmap, int MaxWidth, int MaxHeight);

// The MD5 of the file's bytes as 32 lower-case hexadecimal digits; empty text
// when the file cannot be read.
QString FileMD5Hex(const QString &FileName);

// Text enclosed in double quotes unless it is empty or begins with one.
QString QuoteIfNeeded(const QString &Text);

// Opens a file (local path) or an address with the desktop's application for
// it; False when nothing could be started.
bool ShellOpen(const QString &FileName);
// ShellOpen as the user asked for it: when no application can be started,
// Prompter says so (and the log notes it).
bool OpenWithDefaultApplication(const QString &FileName, IPrompter &Prompter);

// This user's private temporary folder (mode 0700) with a trailing "/";
// empty text when none can be had.
QString GetTempDirectory();
