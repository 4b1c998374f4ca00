#pragma once
// The preview's background jobs: a copy of the growing recording and the
// indexing of that copy, each a small sh script in the program folder that
// creates a marker file first and deletes it last. The recorder learns that a
// job has ended when its marker is gone.

#include <QString>
#include <QStringList>

// A text as one sh word: single-quoted, every ' inside written '\''. No blank,
// semicolon, $( ), backquote or quote in it can run anything.
QString shellQuoted(const QString& text);

// Writes a script: the paths byte for byte as the file system has them
// (UTF-8), one command a line, LF line ends. False when it cannot be written.
bool writeScript(const QString& path, const QStringList& lines);

// The first eight characters of a recording's file name: the jobs' and the
// markers' names are made of it.
QString name8Of(const QString& shortName);

// The three lines of the copy script: marker, copy, marker deleted.
QStringList copyScriptLines(const QString& recordingFolder, const QString& shortName, const QString& mediaFolder);
// The lines of the index script; without the indexer line when another
// indexer already runs (the copy is then renamed by the recorder).
QStringList indexScriptLines(const QString& recordingFolder, const QString& shortName, const QString& programFolder,
                             bool withIndexer);

// True when a wmindexer runs on this machine.
bool IsIndexerRunning();

// Paths of the jobs, as the window's tick needs them.
QString copyScriptPath(const QString& name8);
QString indexScriptPath(const QString& name8);
QString copyMarkerPath(const QString& recordingFolder, const QString& name8);
QString indexMarkerPath(const QString& recordingFolder, const QString& name8);
QString indexedPreviewPath(const QString& folder, const QString& name8);
