#include "models/unit_ViewerStateModel.h"

using namespace qor::orm;

std::shared_ptr<TViewerState> TViewerStateModel::GetState(qint32 UserId, qint32 FileId) {
  auto rows =
      FManager.Query<TViewerState>().Where(Eq(Dic.UserId(), UserId) && Eq(Dic.FileId(), FileId)).OrderBy(Dic.Id()).Take(1).List();
  return rows.empty() ? nullptr : rows.front();
}

void TViewerStateModel::SaveOrUpdate(qint32 UserId, qint32 FileId, const QString &PluginName, const QString &StateData) {
  auto row = FManager.Query<TViewerState>()
                 .Where(Eq(Dic.UserId(), UserId) && Eq(Dic.FileId(), FileId) && Eq(Dic.PluginName(), PluginName))
                 .OrderBy(Dic.Id())
                 .Take(1)
                 .List();
  if (!row.empty()) {
    row.front()->StateData = StateData;
    row.front()->UpdatedDate = TDateTime::Now();
  } else {
    auto s = std::make_shared<TViewerState>();
    s->UserId = UserId;
    s->FileId = FileId;
    s->PluginName = PluginName;
    s->StateData = StateData;
    s->UpdatedDate = TDateTime::Now();
    FManager.Save(s);
  }
  FManager.Flush();
}

void TViewerStateModel::DeleteForFile(qint32 FileId) {
  for (auto &s : FManager.Query<TViewerState>().Where(Eq(Dic.FileId(), FileId)).List()) FManager.Remove(s);
  FManager.Flush();
}
