// What the tray menu needs of the platform's service manager: whether the
// program is registered as a service, and the commands that register and
// remove it (each tells its own result). Where no service manager is
// present the host passes none and the menu has no service items.
#pragma once

class QWidget;

namespace qavo {

class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    virtual bool installed() const = 0;
    virtual void install(QWidget* owner) = 0;
    virtual void remove(QWidget* owner) = 0;
};

}  // namespace qavo
