/*
 * Serves one folder from two sets of items: those its last listing found, keyed by phone ID, and
 * those CreateFile made. ReadFolder posts the listing to the worker and returns; the mailbox
 * brings the result to ListingDone, which replaces the first set and then tells the sinks. GetItem
 * and DeleteItem search both sets through Find, so a new file has no answer there until it is
 * written.
 */
#include "components/handsetlink/handset_folder.h"

#include "handsetlink/file_name_check.h"
#include "handsetlink/mime_type.h"

namespace handsetlink {

CHandsetFolder::CHandsetFolder(std::shared_ptr<const DeviceContext> context, std::u16string id,
                               std::u16string name)
    : context_(std::move(context)), id_(std::move(id)), name_(std::move(name)) {
  add_connection_point(events_point_);
}

com::HRESULT CHandsetFolder::GetID(com::VARIANT* id) {
  if (!id) return com::E_POINTER;
  *id = com::VARIANT(std::u16string_view(id_));
  return com::S_OK;
}

com::HRESULT CHandsetFolder::GetKind(std::int32_t* kind) {
  if (!kind) return com::E_POINTER;
  *kind = kItemFolder;
  return com::S_OK;
}

com::HRESULT CHandsetFolder::GetSize(std::uint32_t* size) {
  if (!size) return com::E_POINTER;
  *size = 0;
  return com::S_OK;
}

com::HRESULT CHandsetFolder::GetName(com::BSTR* name) {
  return com::Bstr(std::u16string_view(name_)).copy_to(name);
}

com::HRESULT CHandsetFolder::Read(com::IStream** stream) {
  if (stream) *stream = nullptr;
  return com::E_NOTIMPL;
}

com::HRESULT CHandsetFolder::Write(com::IStream*) {
  return com::E_NOTIMPL;
}

com::HRESULT CHandsetFolder::GetMimeType(com::BSTR* type) {
  return com::Bstr(std::u16string_view(kMimeDirectory)).copy_to(type);
}

com::HRESULT CHandsetFolder::Abort() {
  return com::S_FALSE;
}

// Only a VARIANT holding a BSTR can match. A listed item wins over a created one with the same ID,
// and phone_id is set only on a match.
com::ComPtr<IHandsetItem> CHandsetFolder::Find(const com::VARIANT& id, std::u16string* phone_id) {
  const com::Bstr* text = id.get_if<com::Bstr>();
  if (!text) return nullptr;
  const std::u16string key(text->view());
  if (auto it = items_.find(key); it != items_.end()) {
    *phone_id = key;
    return it->second;
  }
  for (const com::ComPtr<CHandsetFile>& file : created_) {
    // A file not yet written has an empty ID; without the on_phone check an empty key would match
    // it.
    if (file->on_phone() && file->phone_id() == key) {
      *phone_id = key;
      return com::ComPtr<IHandsetItem>(file);
    }
  }
  return nullptr;
}

com::HRESULT CHandsetFolder::GetItem(const com::VARIANT& id, IHandsetItem** item) {
  if (!item) return com::E_POINTER;
  *item = nullptr;
  std::u16string phone_id;
  com::ComPtr<IHandsetItem> found = Find(id, &phone_id);
  if (!found) {
    context_->SetError(u"The folder holds no such item.");
    return com::E_INVALIDARG;
  }
  *item = found.detach();
  return com::S_OK;
}

com::HRESULT CHandsetFolder::DeleteItem(const com::VARIANT& id) {
  std::u16string phone_id;
  if (!Find(id, &phone_id)) {
    context_->SetError(u"The folder holds no such item.");
    return com::E_INVALIDARG;
  }
  Status status;
  // The job may write to the local status by reference because Call waits for it.
  const bool ran =
      context_->component->worker->Call([&] { status = context_->backend->Delete(phone_id); });
  if (!ran)
    status = Status::Failure(com::E_UNEXPECTED, u"The phone connection has been shut down.");
  if (!status.ok()) {
    context_->SetError(status.message);
    return status.hr;
  }
  // Reached only after the phone deleted the entry, so a failed deletion leaves it reachable. A
  // file created here and listed since stands in both sets and must leave both, or Find would
  // still answer it.
  items_.erase(phone_id);
  std::erase_if(created_, [&](const auto& file) { return file->phone_id() == phone_id; });
  return com::S_OK;
}

com::HRESULT CHandsetFolder::CreateFile(com::BSTR name, IHandsetItem** file) {
  if (!file) return com::E_POINTER;
  *file = nullptr;
  const std::u16string_view text = com::bstr_view(name);
  if (std::u16string why = CheckFileName(text); !why.empty()) {
    context_->SetError(std::move(why));
    return com::E_INVALIDARG;
  }
  auto created = com::make<CHandsetFile>(context_, id_, u"", std::u16string(text), 0,
                                         std::u16string(MimeTypeOfName(text)), false);
  // The folder keeps its own reference, so Find can answer the file after its Write.
  created_.push_back(created);
  *file = com::ComPtr<IHandsetItem>(created).detach();
  return com::S_OK;
}

com::HRESULT CHandsetFolder::ReadFolder() {
  const std::shared_ptr<ComponentState>& component = context_->component;
  // The job holds a reference that keeps the folder alive until the report, and copies of what it
  // needs, so the worker reads none of the folder's members.
  const bool posted = component->worker->Post([self = com::ComPtr<CHandsetFolder>::share(this),
                                               backend = context_->backend,
                                               mailbox = component->mailbox, id = id_]() mutable {
    auto listing = std::make_shared<Listing>();
    const Status status = backend->List(id, listing.get());
    mailbox->Deliver(
        [self = std::move(self), status, listing] { self->ListingDone(status, *listing); });
  });
  if (!posted) {
    context_->SetError(u"The phone connection has been shut down.");
    return com::E_UNEXPECTED;
  }
  return com::E_PENDING;
}

void CHandsetFolder::ListingDone(const Status& status, const Listing& listing) {
  // Old items go even when the listing failed. created_ stays, so files not yet written outlast a
  // new listing.
  items_.clear();
  // Keeps the order of the listing, where the map sorts by ID, and holds the items while a sink
  // may change items_ from within an event.
  std::vector<com::ComPtr<IHandsetItem>> found;
  for (const PhoneEntry& entry : listing.entries) {
    com::ComPtr<IHandsetItem> item;
    if (entry.folder) {
      item = com::ComPtr<IHandsetItem>(com::make<CHandsetFolder>(context_, entry.id, entry.name));
    } else {
      item = com::ComPtr<IHandsetItem>(com::make<CHandsetFile>(context_, id_, entry.id, entry.name,
                                                               entry.size, entry.mime, true));
    }
    items_[entry.id] = item;
    found.push_back(item);
  }
  // The items are in place before the first sink hears of them, so a sink may ask for any.
  for (const com::ComPtr<IHandsetItem>& item : found)
    events_.ItemFound(item.get());
  for (const RefusedEntry& refused : listing.refused)
    events_.ItemRefused(refused.name, refused.reason);
  // Set before the last event, so the text is in place when a sink hears of the failure.
  if (!status.ok()) context_->SetError(status.message);
  events_.ListingDone(status.hr);
}

}  // namespace handsetlink
