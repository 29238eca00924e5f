#pragma once
#include <optional>

#include "entities/unit_LabEntry.h"
#include "entities/unit_Types.h"

// A protocol (or, with ProtocolType ptNote, a note) of an item.
class TProtocol : public TLabEntry {
 public:
  QOR_ENTITY_FIELDS(TProtocol)

  // The form template it was filled from. Free text is stored without a
  // template id or with 0 (the id the model's AddProtocol writes for none).
  std::optional<qint32> FormTemplateId() const {
    return TemplateId && *TemplateId > 0 ? std::optional<qint32>(TemplateId) : std::nullopt;
  }
};
