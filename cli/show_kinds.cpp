#include "cli/show.h"

namespace tarvik::cli {

const std::vector<ShowKind>& ShowKinds() {
  static const std::vector<ShowKind> kinds = {
      // Kinds known by their extension.
      kShowMachine,
      kShowMaterials,
      kShowMaterialConv,
      kShowParam,
      kShowTools,
      kShowHolders,
      // Kinds known only by their content.
      kShowCalcSet,
  };
  return kinds;
}

}  // namespace tarvik::cli
