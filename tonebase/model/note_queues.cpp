#include "tonebase/model/note_queues.h"

#include <new>

namespace tonebase {

namespace {

// The thread's room, made by its first read; null when no memory could be had.
NoteQueues::Room* ThreadRoom() {
  thread_local std::unique_ptr<NoteQueues::Room> room(new (std::nothrow) NoteQueues::Room);
  return room.get();
}

}  // namespace

NoteQueues::NoteQueues() {
  Room* room = ThreadRoom();
  if (!room || room->lent) {
    own_.reset(new (std::nothrow) Room);
    room = own_.get();
  }
  if (!room) return;
  room->lent = true;
  room->used.fill(0);
  room_ = room;
}

NoteQueues::~NoteQueues() {
  if (room_) room_->lent = false;
}

}  // namespace tonebase
