#pragma once
#include "entities/EntityFields.h"
#include "orm/FieldMacros.h"

// A protocol form template; Version numbers the template's chain (no lock).
class TTemplate : public TEntity {
 public:
  TTemplate() : IsActive(true), Version(1), CreatedDate(TDateTime::Now()) {}
  QOR_ENTITY_FIELDS(TTemplate)
};
