#include "platform/linux/instance/applicationadaptor.h"

#include "platform/linux/instance/singleinstance.h"

ApplicationAdaptor::ApplicationAdaptor(SingleInstance& instance)
    : QDBusAbstractAdaptor(&instance)
    , m_instance(instance) {}

void ApplicationAdaptor::Activate(const QVariantMap& platformData) {
    Q_UNUSED(platformData)
    m_instance.activate();
}
