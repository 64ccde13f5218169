/*
 * Keeps the maker that makeDefault calls, with the empty base registry as the fallback.
 */
#include "framework/controls/BehaviorChainManagerInterface.h"

namespace {

BehaviorChainManagerInterface::Maker& defaultBehaviorChainManagerMaker() {
  // Local to the function, so it is ready even for a setDefaultMaker call during static
  // initialisation.
  static BehaviorChainManagerInterface::Maker maker = nullptr;
  return maker;
}

}  // namespace

std::unique_ptr<BehaviorChainManagerInterface> BehaviorChainManagerInterface::makeDefault() {
  const Maker maker = defaultBehaviorChainManagerMaker();
  return maker ? maker() : std::make_unique<BehaviorChainManagerInterface>();
}

void BehaviorChainManagerInterface::setDefaultMaker(Maker maker) {
  defaultBehaviorChainManagerMaker() = maker;
}
