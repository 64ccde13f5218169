#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Finding composition files by name and deciding what they may be used as.
// Class functions only; any thread but the render thread (they read files).
//
// Names are file names with their extension ("Crossfade.qtz"). A name is
// looked up in the named folder of the user's data folder, then in the
// shipped one, then in "<QCUserDirectoryPath>/<folder>/" when that user
// default is set; the first folder holding an entry of exactly that name
// (case and extension included) answers, and paths end in the name.
class QCUtils {
 public:
  QCUtils() = delete;

  static const QString kEffectsFolder;    // "qcFX"
  static const QString kCompModesFolder;  // "qcCompModes"
  static const QString kPluginsFolder;    // "plugins"
  // The comp mode chosen when nothing else is.
  static const QString kDefaultCompMode;  // "Crossfade.qtz"

  // The nine spellings under which an effect publishes its image input.
  static const QStringList& imageInputKeys();
  // The inputs every comp mode publishes: "foreground", "background", "opacity".
  static const QStringList& compModeInputKeys();

  // Whether the file may be used as an effect: it publishes an image input.
  // A path that cannot be read is tried inside the "qcFX" folders (so a bare
  // file name is found there). A file lying directly in a "qcFX" folder is
  // accepted without an image input, with a warning.
  static bool isValidQCFXAtPath(const QString& path);
  // The same for comp modes, which publish all of compModeInputKeys(), with
  // the "qcCompModes" folders.
  static bool isValidQCCompModeAtPath(const QString& path);
  // The file's top-level "category"; empty when unreadable or absent.
  static QString categoryForQCFXAtPath(const QString& path);

  // The full path of the first match, or empty. A file whose name a set
  // cannot hold matches the name `namedEntries` gives it.
  static QString pathForQCFXNamed(const QString& name);
  static QString pathForQCCompModeNamed(const QString& name);
  static QString pathForQCPluginNamed(const QString& name);

  // The file name of the default comp mode: kDefaultCompMode when it is
  // found and valid, else the first valid one of the "qcCompModes" folders
  // in case-insensitive order (hidden files skipped); empty when none is.
  static QString defaultQCCompModePath();

  // The folders searched for `folderName`, in order, each ending in "/".
  static QStringList searchFolders(const QString& folderName);

  // The entries of `folder` by name, each under a name a set can hold that
  // reaches it alone: its own, or cleaned (StorableText), or, where that is
  // taken by another entry, the first free "<cleaned> n" (NamesApart).
  // Entries whose names are not UTF-8 are left out (no text reaches them)
  // and given in `refused`, as LocalNames shows them.
  struct NamedEntry {
    QString name;
    QString entry;
  };
  static std::vector<NamedEntry> namedEntries(const QString& folder,
                                              QStringList* refused = nullptr);

 private:
  struct Kind;
  // Paths with their sizes and modification times, as text that changes
  // when they change.
  struct Stamp {
    QString text;
    qint64 newestNs = 0;  // the latest time stamped
    void add(const QString& path);
    // Whether every time stamped is older than the file system's tick.
    bool settled() const;
  };
  // The default found, with what it was found from: the comp-mode folders
  // and the files read, stamped before they were read.
  struct KeptDefault {
    QStringList folders;
    QStringList filesRead;
    Stamp stamp;
    QString answer;
  };
  // Notes in `reading` each file it reads.
  static QString findDefaultQCCompMode(KeptDefault& reading);
  // Where comp modes may lie, whether or not the folders are there yet.
  static QStringList compModeFolderCandidates();
  static bool isValidAtPath(const QString& path, const Kind& kind);
  static QString pathNamed(const QString& name, const QString& folderName);
};
