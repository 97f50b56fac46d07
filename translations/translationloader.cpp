// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "translations/translationloader.h"

#include <QLocale>
#include <QTranslator>

bool loadTranslation(QTranslator& translator, const QStringList& uiLanguages) {
    for (const QString& name : uiLanguages) {
        const QLocale locale(name);
        if (locale.language() == QLocale::English || locale.language() == QLocale::C)
            return false;
        // Tries tunvelo_ne_NP.qm, then tunvelo_ne.qm, and so on.
        if (translator.load(QLocale(name), QStringLiteral("tunvelo"), QStringLiteral("_"),
                            QStringLiteral(":/i18n")))
            return true;
    }
    return false;
}
