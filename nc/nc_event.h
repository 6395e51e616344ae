// Events that take effect at a motion piece: sub-program calls, tool changes
// and work offsets, kept as a short singly linked list.
#pragma once

#include <cstdint>
#include <memory>

namespace tarvik {

enum NCEventKind : std::int32_t {
  kNcEventSubCall = 0x10000,
  kNcEventToolChange = 0x20000,
  kNcEventWorkOffset = 0x40000,
};

// Value of a tool-change event that only marks a spindle-speed change.
inline constexpr std::int32_t kNcSpeedMarkerTool = -1;

struct NCEvent {
  std::unique_ptr<NCEvent> next;
  std::int32_t kind = 0;
  std::int32_t value = 0;  // P of a call, T of a tool change, 54-59 of an offset
  std::int32_t mode = 0;   // distance mode at the event: 90, 91 or 92
  std::int32_t tool = 0;   // the program's tool at the event
};

// Owns its nodes. Almost every piece has none, so an empty list is one
// null pointer.
class NCEventList {
 public:
  NCEventList() = default;
  ~NCEventList() { FreeAll(); }
  NCEventList(NCEventList&&) noexcept = default;
  NCEventList& operator=(NCEventList&& other) noexcept;
  NCEventList(const NCEventList&) = delete;
  NCEventList& operator=(const NCEventList&) = delete;

  bool empty() const { return head_ == nullptr; }
  const NCEvent* first() const { return head_.get(); }

  void Append(std::int32_t kind, std::int32_t value, std::int32_t mode, std::int32_t tool);
  // The first node of the kind, or null.
  const NCEvent* Find(std::int32_t kind) const;
  // Unlinks and frees the first node of the kind; false when there is none.
  bool Remove(std::int32_t kind);
  // The ordinary clear keeps a list that starts with a call, tool change or
  // work offset (those come from the program text, not from a calculation);
  // the forced clear, used when a piece is reset, frees everything.
  void Clear(bool forced);

 private:
  // Frees node by node: a recursive unique_ptr chain could exhaust the stack.
  void FreeAll();

  std::unique_ptr<NCEvent> head_;
};

}  // namespace tarvik
