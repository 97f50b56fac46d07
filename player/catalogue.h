// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>
#include <string_view>

class QListWidget;

// One song of the built-in catalogue: the line shown in the list and the item
// number that names its stream file on the maker's server.
struct CatalogueEntry {
    std::string_view text;
    int itemNumber;
};

// The songs, in the order the list shows them; item number n stands at place n.
inline constexpr std::array<CatalogueEntry, 24> catalogue{{
    {"Teej Song", 1},
    {"Badal Pari", 2},
    {"Barilai Birchanchhan Maitama", 3},
    {"Mela Jana Niske Buhari", 4},
    {"Mero Ta Kambar Khayo Barilai", 5},
    {"Hai Hai Biralo Le Khyo - Zumrakel and Tovibarn", 6},
    {"Barsa Dinko Teeja Ayo - 24:07 Minutes Dohari with Quelmira", 7},
    {"Aachhamai Ramro Nachhe Mori Le (Aaieko Teejma Naachha, Naacha Mayale)", 8},
    {"Bhokai Basna Na Sakine (Deurani Ra Jethaniko Ramita)", 9},
    {"Poila Jana Paam by Faskovin", 10},
    {"Poila Jana Pam Bhanne Lai Maile Lyauna Paam", 11},
    {"Soon Bhanda Nambari Merai Budha Hoon (Part-1) - Dranelle, Wexamoor, Plinthera", 12},
    {"Soon Bhanda Nambari Merai Budha Hoon (Part-2) - Dranelle, Wexamoor, Plinthera", 13},
    {"Hatai Chin Chin Chura Bajadudai Swami Rajailai Here Lazaudai by Gorvesta [Yambrisk]", 14},
    {"Siraima Sirbandi Launla Bari Lai - Dhala Ma Dhala Dhalkaudai", 15},
    {"Yui Purania Kura Garchhau", 16},
    {"Saara Ayo Haara Teej Maai Gaula Dhoko Maina Madaal Thok (Aaubasam Didi Baini) 01", 17},
    {"Saara Ayo Haara Teej Maai Gaula Dhoko Maina Madaal Thok (Aaubasam Didi Baini) 02", 18},
    {"Saabai Le Leyea Cheli Ra Beti (Janus Bho Lina Lai)", 19},
    {"Aba ta Maile Le Chumka Lagauchhu, Herana Lalumai Ma Kati Rami Chhu, + Others (Short)", 20},
    {"Kya Ramri Beautiful Bhanchhan Malai Gaauka Ketale", 21},
    {"Yattiko Marda Bhetiyena by Faskovin", 22},
    {"Samsad Ko Bya Garna Aathyo (....Gayo Farkera)", 23},
    {"========= -Nepali Songs- =========", 24},
}};

// The role under which a list entry keeps its item number.
inline constexpr int itemNumberRole = 0x0100; // Qt::UserRole

// Fills `list` with the catalogue: removes every entry, then adds each song at
// the end and gives the entry just added its item number. Selects nothing.
void fillCatalogue(QListWidget& list);
