#pragma once
// The markers a list of items shows beside each item: its comment count, its
// tags in the order they were given, and its links counted as the viewer may
// see their far ends. Read in one statement for the items of a location or
// of a key list (and one more for the tags named),
// whatever the number of items: a view that shows a large folder pays one
// round trip, not one per kind of marker.
#include <map>
#include <memory>
#include <vector>

#include <QtGlobal>

#include "models/unit_ProjectAccess.h"

class TObjectManager;
class TTag;

// Which markers a read asks for.
enum TMarkerKinds : unsigned { mkComments = 1, mkTags = 2, mkLinks = 4, mkAllMarkers = mkComments | mkTags | mkLinks };

struct TItemMarkers {
  std::map<qint32, qint32> Commented;                         // items with comments only
  std::map<qint32, std::vector<std::shared_ptr<TTag>>> Tags;  // items with tags only; the tags are the manager's
  std::map<qint32, qint64> Links;                             // items with links the viewer sees only
};

// Of the items of these keys. Sight is asked only for links.
TItemMarkers ReadItemMarkers(TObjectManager &Manager, const std::vector<qint32> &ItemIds, const TItemSight &Sight,
                             unsigned Kinds = mkAllMarkers);
// Of the items of the location (not deleted), chosen by the location itself:
// no list of keys goes to the server.
TItemMarkers ReadLocationMarkers(TObjectManager &Manager, qint32 ProjectId, qint32 FolderId, const TItemSight &Sight);
