// settings_writer: saves settings through TNastaveniX in a loop, for the tests that
// race two writers or kill one.
//   settings_writer <folder> race <tag> <rounds>
//       each round stores "a<tag>" and "count<tag>", then loads "count<tag>" back: a
//       value another writer overwrote (a lost update) ends the run with status 3
//   settings_writer <folder> steady <rounds>
//       each round stores x, y and z, all set to the round's number, and then prints
//       the number on a line of its own
#include "settings/TNastaveniX.h"

#include "platform/Exception.h"

#include <cstdio>
#include <cstring>

namespace {

TNastaveniItem* AddItem(TNastaveniX& nast, const QString& name)
{
    TNastaveniItem* item = nast.Nastaveni()->Add();
    item->SetValueName(name);
    item->SetSection(QStringLiteral("setup"));
    item->SetStoreType(stDAT);
    item->SetVCLType(tv_Text);
    return item;
}

int Race(TNastaveniX& nast, const QString& tag, int rounds)
{
    TNastaveniItem* value = AddItem(nast, QStringLiteral("a") + tag);
    TNastaveniItem* count = AddItem(nast, QStringLiteral("count") + tag);
    for (int round = 0; round < rounds; ++round) {
        value->SetValue(Variant(QStringLiteral("%1-%2").arg(tag).arg(round)));
        count->SetValue(Variant(round));
        nast.SaveConf();
        count->SetValue(Variant(-1));
        nast.LoadConf();
        if (count->AsInteger() != round) {
            std::fprintf(stderr, "lost update: count%s is %d after round %d\n", qPrintable(tag), count->AsInteger(), round);
            return 3;
        }
    }
    return 0;
}

int Steady(TNastaveniX& nast, int rounds)
{
    TNastaveniItem* items[] = {AddItem(nast, QStringLiteral("x")), AddItem(nast, QStringLiteral("y")),
                               AddItem(nast, QStringLiteral("z"))};
    for (int round = 0; round < rounds; ++round) {
        for (TNastaveniItem* item : items)
            item->SetValue(Variant(round));
        nast.SaveConf();
        std::printf("%d\n", round);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: settings_writer <folder> race <tag> <rounds> | steady <rounds>\n");
        return 2;
    }
    try {
        TNastaveniX nast;
        nast.SetBaseDir(QString::fromLocal8Bit(argv[1]) + QLatin1Char('/'));
        nast.Dat()->SetDatFile(QStringLiteral("set.dat"));
        if (std::strcmp(argv[2], "race") == 0 && argc == 5)
            return Race(nast, QString::fromLatin1(argv[3]), std::atoi(argv[4]));
        if (std::strcmp(argv[2], "steady") == 0)
            return Steady(nast, std::atoi(argv[3]));
    } catch (const Exception& e) {
        std::fprintf(stderr, "settings_writer: %s\n", qPrintable(e.Message()));
        return 1;
    }
    return 2;
}
