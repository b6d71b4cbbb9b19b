#pragma once
// The main frame's phone component for the whole run: created by class identifier and started
// when the main window is made (a failure is told to the user once, and the program goes on
// without phone functions), shut down and released when the window goes.

#include <functional>

#include "handsetlink/handset_link.h"
#include "platform/com/com_ptr.h"
#include "ringsmith/phone/phone_services.h"

class QWidget;

namespace ringsmith::phone {

class PhoneComponent {
 public:
  // How the component object is made; CoCreateInstance of CLSID_HandsetLink when empty.
  using Creator = std::function<com::HRESULT(com::ComPtr<handsetlink::IHandsetLink>*)>;

  // Creates and starts the component on the calling (user-interface) thread, which must own a
  // msgqueue message queue. Warns with string 402 when it cannot be created, 403 when it does
  // not start (and keeps it, as the editor always has).
  PhoneComponent(QWidget* parent, const PhoneServices& services, Creator creator = {});
  // Shutdown(0), which returns once the component's worker has stopped, then the release.
  ~PhoneComponent();
  PhoneComponent(const PhoneComponent&) = delete;
  PhoneComponent& operator=(const PhoneComponent&) = delete;

  // Null when there is no component.
  handsetlink::IHandsetLink* get() const { return link_.get(); }

 private:
  com::ComPtr<handsetlink::IHandsetLink> link_;
};

}  // namespace ringsmith::phone
