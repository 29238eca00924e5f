// Writes the seed files the fuzz targets cannot have as plain text: managed
// configuration files (encrypted with the fuzz targets' password) and a
// project package exported from a small notebook.
// Usage: write_fuzz_seeds <corpus folder>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

#include "FuzzNotebook.h"
#include "templates/unit_PackageExport.h"
#include "settings/unit_CryptoAES.h"
#include "settings/unit_ManagedConfig.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const QDir corpus(QString::fromLocal8Bit(argv[1]));

  TNCWParams p;
  p.DBMode = ctManaged;
  p.Connection.Server = "db.lab.example";
  p.Connection.Port = "3307";
  p.Connection.Database = "qor_lab";
  p.Connection.User = "alice";
  p.Connection.Password = "p\u00e4ss=,\"x";
  p.StorageRoot = "/srv/qor/";
  p.WebDAVUrl = "https://dav.lab.example/store";
  p.WebDAVUser = "alice";
  p.WebDAVPassword = "dav#1";
  // The fuzz target derives keys with 2 rounds.
  TCryptoAES::IterationsOverride = 2;
  TManagedConfig::SaveToFile(p, corpus.filePath("managedconfig/full.qorconfig"), "fuzz-password");
  TManagedConfig::SaveToFile(TNCWParams{}, corpus.filePath("managedconfig/empty.qorconfig"), "fuzz-password");
  TCryptoAES::IterationsOverride = 0;

  qorfuzz::Notebook nb;
  nb.fresh();
  TObjectManager &m = nb.dm->Manager();
  auto proc = std::make_shared<TItem>();
  proc->Title = "Batch 1";
  proc->ProjectID = 1;
  proc->FolderID = -1;
  proc->Level = TItemLevel::Proc;
  proc->Type_ = TItemType::Other;
  proc->CreatedDate = TDateTime::Now();
  proc->ActionType = m.Find<TActionType>(1);
  m.Save(proc);
  m.Flush();
  auto child = std::make_shared<TItem>();
  child->Title = "Step A";
  child->ProjectID = 1;
  child->FolderID = -1;
  child->Parent = proc->Id;
  child->Level = TItemLevel::Item;
  child->Type_ = TItemType::Other;
  child->CreatedDate = TDateTime::Now();
  m.Save(child);
  m.Flush();
  const QString pkg = nb.write("seed.qorpkg", nullptr, 0);
  if (!TQORPackageExporter(m).ExportItems({proc}, pkg, "Ada L", {})) return 1;
  // The package target reads a project package when the first byte is even.
  QFile in(pkg), out(corpus.filePath("package/project.qorpkg"));
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  out.write("P");
  out.write(in.readAll());
  return 0;
}
