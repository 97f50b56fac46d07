// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>

class QTranslator;

// Loads into `translator` the program's translation for the first language of
// `uiLanguages` (BCP 47 names, most wanted first, as QLocale::uiLanguages()
// gives them) that the program has, from the translations built in under
// :/i18n. English is the language of the sources: reaching it in the list
// stops the search, so "en:ne" keeps English. Returns false when the program
// should speak English.
[[nodiscard]] bool loadTranslation(QTranslator& translator, const QStringList& uiLanguages);
