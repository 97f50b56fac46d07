// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFrame>
#include <QString>

class QLabel;

// The player's display area: a speaker picture, the song's title over a
// second line, and the elapsed time. A title may be any length and hold line
// breaks or control characters: it shows on one line, elided to fit, with a
// tooltip of a few lines at most; screen readers read each label's whole text.
class PlayerDisplay : public QFrame {
    Q_OBJECT
public:
    explicit PlayerDisplay(QWidget* parent);

    // `title` as the stream or URL gave it; `source` the second line.
    void showSong(const QString& title, const QString& source);
    // Milliseconds played, as m:ss or h:mm:ss.
    void showElapsed(qint64 ms);
    // Frames the display while the player has the keyboard focus.
    void setFocusShown(bool shown);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString m_title;
    QString m_source;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_sourceLabel = nullptr;
    QLabel* m_elapsedLabel = nullptr;
};
