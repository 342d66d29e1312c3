#pragma once

#include <cstdint>

namespace kvx {

/// Whether a writer may follow a symbolic link, by the rule of Linux's protected_symlinks: in a
/// directory that is both sticky and world-writable (a shared temporary folder), where anyone can
/// plant a link under a name someone else is about to write, a link is followed only when it
/// belongs to the follower or to the directory's owner. Applied by the tools themselves, so an
/// output never follows a planted link, whatever the system's setting.
constexpr bool may_follow_link(uint32_t dir_mode, uint32_t dir_owner, uint32_t link_owner,
                               uint32_t follower) {
  constexpr uint32_t kSticky = 01000;
  constexpr uint32_t kWorldWritable = 0002;
  constexpr uint32_t kShared = kSticky | kWorldWritable;
  if ((dir_mode & kShared) != kShared) return true;
  return link_owner == follower || link_owner == dir_owner;
}

}  // namespace kvx
