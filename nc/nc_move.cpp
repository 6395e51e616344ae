/*
 * Allocates or drops a move's layered profile, clamping its deepest-layer index to 50, and returns
 * a piece to its freshly loaded state.
 */
#include "nc/nc_move.h"

namespace tarvik {

NCProfile* NCMove::SetProfileCount(int count) {
  if (count <= 0) {
    profile.reset();
    return nullptr;
  }
  if (!profile) profile = std::make_unique<NCProfile>();
  profile->count = count < kNcProfileEntries - 1 ? count : kNcProfileEntries - 1;
  return profile.get();
}

void NCMove::ResetForLoad() {
  kind = kNcNoMotion;
  moved = 0;
  edge_class = 0;
  spare = 0;
  profile.reset();
  events.Clear(/*forced=*/true);
}

}  // namespace tarvik
