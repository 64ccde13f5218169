#pragma once

#include "framework/datasource/DataSourceHolder.h"
#include "framework/datasource/DataSourceTarget.h"
#include "platform/threading/Published.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

class DSFloatFrequent;

// A holder whose children are pulled once per tick from a delegate: a colour
// ("R", "G", "B") or a point ("X", "Y"). Each child is a frequent float whose
// set call asks the holder for its component at the start of the child's
// tick step, so its subscribers receive the delegate's current value every
// tick. The children are made the first time the holder is placed; a later
// move takes them along.
class DSComponentHolder : public DataSourceHolder, public DataSourceTarget {
 public:
  static constexpr int kMaxComponents = 3;

  // The children's set-call action: sets the child to its component's
  // current value; nothing without a delegate.
  void setDataSourceVal(DataSource* child);

  void setParentSource(const std::shared_ptr<DataSourceHolder>& parent,
                       DataSourceController* fromDSC) override;
  // Drops the delegate first: from then on nothing is pulled.
  void prepareToBeDeleted() override;
  void childSubscriptionsChanged(DataSource& child) override;

 protected:
  DSComponentHolder(const QString& name, int32_t type, std::vector<QString> componentNames);

  const std::vector<QString>& componentNames() const { return componentNames_; }
  // The component's current value from the delegate; false without one.
  virtual bool pullComponent(int index, float& value) = 0;
  // A component's subscriptions changed (any thread).
  virtual void componentFollowersChanged() {}

  // The delegate, held weakly and typed by the subclass. A pull holds it
  // until it answers.
  template <class Delegate>
  void storeDelegate(const std::weak_ptr<Delegate>& delegate) {
    publishDelegate(std::weak_ptr<void>(delegate));
  }
  // Calls `use` with the delegate; false without one.
  template <class Delegate, class Use>
  bool useDelegate(Use&& use) {
    std::shared_ptr<Delegate> held;
    {
      const ReadGate::Section read;
      const std::weak_ptr<void>* const published = delegate_.get(read);
      if (!published) return false;
      held = std::static_pointer_cast<Delegate>(published->lock());
    }
    if (!held) return false;
    use(*held);
    return true;
  }

 private:
  void createComponents(DataSourceController* dsc);

  const std::vector<QString> componentNames_;
  std::atomic<bool> componentsCreated_{false};
  // Identities of the children, compared only, never dereferenced.
  std::array<std::atomic<const DataSource*>, kMaxComponents> components_{};
  void publishDelegate(std::weak_ptr<void> delegate);

  Published<const std::weak_ptr<void>> delegate_;
};
