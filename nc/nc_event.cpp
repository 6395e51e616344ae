/*
 * Keeps an owning singly linked list of events: Append adds at the tail, Find and Remove take the
 * first node of a kind, and Clear or destruction frees nodes one at a time.
 */
#include "nc/nc_event.h"

#include <utility>

namespace tarvik {

NCEventList& NCEventList::operator=(NCEventList&& other) noexcept {
  if (this != &other) {
    FreeAll();
    head_ = std::move(other.head_);
  }
  return *this;
}

void NCEventList::Append(std::int32_t kind, std::int32_t value, std::int32_t mode, std::int32_t tool) {
  auto node = std::make_unique<NCEvent>();
  node->kind = kind;
  node->value = value;
  node->mode = mode;
  node->tool = tool;
  // Walks to the null next pointer at the tail, so events keep their append order.
  std::unique_ptr<NCEvent>* slot = &head_;
  while (*slot) slot = &(*slot)->next;
  *slot = std::move(node);
}

const NCEvent* NCEventList::Find(std::int32_t kind) const {
  for (const NCEvent* node = head_.get(); node != nullptr; node = node->next.get()) {
    if (node->kind == kind) return node;
  }
  return nullptr;
}

bool NCEventList::Remove(std::int32_t kind) {
  for (std::unique_ptr<NCEvent>* slot = &head_; *slot; slot = &(*slot)->next) {
    if ((*slot)->kind == kind) {
      // Holding the node while its successor takes its slot keeps the rest of the chain linked.
      std::unique_ptr<NCEvent> removed = std::move(*slot);
      *slot = std::move(removed->next);
      return true;
    }
  }
  return false;
}

void NCEventList::Clear(bool forced) {
  if (!head_) return;
  if (!forced) {
    const std::int32_t kind = head_->kind;
    if (kind == kNcEventSubCall || kind == kNcEventToolChange || kind == kNcEventWorkOffset) return;
  }
  FreeAll();
}

void NCEventList::FreeAll() {
  // Each assignment detaches the successor before the old node dies, so freeing never recurses.
  std::unique_ptr<NCEvent> node = std::move(head_);
  while (node) node = std::move(node->next);
}

}  // namespace tarvik
