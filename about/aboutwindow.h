// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/windowing/form.h"

class WebLinks;

// The About window: the product's name and edition, a description, a credit
// line with the author's portrait, the flag of Nepal and the maker's web
// address, laid over the banner and a blue gradient. Only the web address
// reacts to clicks: it opens the maker's home page. It holds the focus, so
// Enter or Space opens the page as well.
class AboutWindow : public Form {
    Q_OBJECT
public:
    explicit AboutWindow(WebLinks& links, QWidget* parent = nullptr);
};
