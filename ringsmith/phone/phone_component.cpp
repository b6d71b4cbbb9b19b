/*
 * Creates the phone link, starts it and shuts it down again, warning the user when creating or
 * starting fails.
 */
#include "ringsmith/phone/phone_component.h"

#include "platform/com/create_instance.h"

namespace ringsmith::phone {

PhoneComponent::PhoneComponent(QWidget* parent, const PhoneServices& services, Creator creator) {
  com::HRESULT hr = creator
                        ? creator(&link_)
                        : com::CoCreateInstance(handsetlink::CLSID_HandsetLink, nullptr,
                                                com::CLSCTX_INPROC_SERVER,
                                                handsetlink::IHandsetLink::iid, link_.put_void());
  if (com::failed(hr) || !link_) {
    // A creator can fail after filling link_; clearing it makes get() return null and keeps the
    // destructor from calling Shutdown.
    link_ = nullptr;
    services.prompts->Warning(parent, services.String(402));
    return;
  }
  if (com::failed(link_->Start(0))) services.prompts->Warning(parent, services.String(403));
}

PhoneComponent::~PhoneComponent() {
  if (link_) link_->Shutdown(0);
}

}  // namespace ringsmith::phone
