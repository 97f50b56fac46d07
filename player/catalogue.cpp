// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "player/catalogue.h"

#include <QListWidget>

// Rebuilds the list from the compile-time table; addItem returns nothing, so each new entry is
// fetched back at row count() - 1, where appending put it.
void fillCatalogue(QListWidget& list) {
    list.clear();
    for (const CatalogueEntry& entry : catalogue) {
        list.addItem(
            QString::fromLatin1(entry.text.data(), static_cast<qsizetype>(entry.text.size())));
        QListWidgetItem* added = list.item(list.count() - 1);
        added->setData(itemNumberRole, entry.itemNumber);
    }
}
