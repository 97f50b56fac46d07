// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/mpris/mprisadaptors.h"

#include "platform/linux/mpris/mprisservice.h"

// Passes D-Bus property reads and calls on to the MprisService, keeping no state but the reference
// to it. Making the service the parent is essential: Qt D-Bus exports adaptors that are children
// of the registered object, and the parent deletes them.
MprisRootAdaptor::MprisRootAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service)
    , m_service(service) {}

QString MprisRootAdaptor::identity() const {
    return m_service.identity().identity;
}

QString MprisRootAdaptor::desktopEntry() const {
    return m_service.identity().desktopEntry;
}

void MprisRootAdaptor::Raise() {
    m_service.raise();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service)
    , m_service(service) {}

QString MprisPlayerAdaptor::playbackStatus() const {
    return m_service.playbackStatus();
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    return m_service.metadata();
}

double MprisPlayerAdaptor::volume() const {
    return m_service.volume();
}

// Clients may send any double: the service ignores NaN, clamps to 0..1 and rounds to whole
// percent, so 0.004 becomes 0 and mutes.
void MprisPlayerAdaptor::setVolume(double volume) {
    m_service.setVolume(volume);
}

qlonglong MprisPlayerAdaptor::position() const {
    return m_service.position();
}

bool MprisPlayerAdaptor::canPlay() const {
    return m_service.canPlay();
}

bool MprisPlayerAdaptor::canPause() const {
    return m_service.canPause();
}

void MprisPlayerAdaptor::Play() {
    m_service.play();
}

void MprisPlayerAdaptor::Pause() {
    m_service.pause();
}

void MprisPlayerAdaptor::PlayPause() {
    m_service.playPause();
}

void MprisPlayerAdaptor::Stop() {
    m_service.stop();
}
