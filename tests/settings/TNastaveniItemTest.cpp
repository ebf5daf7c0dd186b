// Settings items: naming rules, the change flag, typed views, lookup and display name.
#include "settings/TNastaveniX.h"

#include "platform/Exception.h"
#include "support/TestPrinters.h"

#include <QLineEdit>
#include <QMetaProperty>
#include <gtest/gtest.h>

// A control class of the kit's name, so the display name shows it as the designer would.
class TEditX : public QLineEdit {
    Q_OBJECT
};

namespace {

// While no store name has been set, StoreName answers with the value name. Once "database" is set,
// the later rename to "third" changes ValueName alone.
TEST(TNastaveniItem, StoreNameFollowsValueNameUntilSetApart)
{
    TNastaveniX nast;
    TNastaveniItem* item = nast.Nastaveni()->Add();
    EXPECT_EQ(item->StoreName(), QString());
    item->SetValueName("db");
    EXPECT_EQ(item->StoreName(), QStringLiteral("db"));
    item->SetStoreName("database");
    item->SetValueName("third");
    EXPECT_EQ(item->StoreName(), QStringLiteral("database"));
    EXPECT_EQ(item->ValueName(), QStringLiteral("third"));

    // The fallback "Data" comes from the setter: a new item has an empty section, and only an
    // explicit write of an empty one turns it into "Data".
    EXPECT_EQ(item->Section(), QString());
    item->SetSection(QString());
    EXPECT_EQ(item->Section(), QStringLiteral("Data"));
}

// The flag describes the last write only. Each write compares the text of the new value with that
// of the old one and stores the result, so writing 2 twice first raises the flag and then drops
// it.
TEST(TNastaveniItem, ModifiedIsReplacedByEveryWrite)
{
    TNastaveniX nast;
    TNastaveniItem* item = nast.Nastaveni()->Add();
    item->SetValue(Variant(1));
    EXPECT_TRUE(item->Modified());
    item->SetValue(Variant("1"));
    EXPECT_FALSE(item->Modified()); // equal text forms
    item->SetAsInteger(2);
    EXPECT_TRUE(item->Modified());
    item->SetAsInteger(2);
    EXPECT_FALSE(item->Modified());
    item->SetAsBoolean(true);
    EXPECT_TRUE(item->Modified());
    // The boolean's text form is "True", so this write counts as no change.
    item->SetValue(Variant("True"));
    EXPECT_FALSE(item->Modified());
    item->SetAsDateTime(10);
    item->SetAsDateTime(10);
    EXPECT_FALSE(item->Modified());
    item->SetValue(Variant("abc"));
    EXPECT_TRUE(item->Modified());
    item->SetValue(Variant("ABC"));
    EXPECT_TRUE(item->Modified()); // exact comparison
}

TEST(TNastaveniItem, TypedViews)
{
    TNastaveniX nast;
    TNastaveniItem* item = nast.Nastaveni()->Add();
    // Null reads as 0, empty text and false, yet AsFloat raises instead of giving 0.
    item->SetValue(Variant::Null());
    EXPECT_EQ(item->AsInteger(), 0);
    EXPECT_EQ(item->AsString(), QString());
    EXPECT_FALSE(item->AsBoolean());
    EXPECT_THROW(item->AsFloat(), Exception);
    item->SetValue(Variant("3306"));
    EXPECT_EQ(item->AsInteger(), 3306);
    item->SetValue(Variant("no number"));
    EXPECT_THROW(item->AsInteger(), Exception);
    EXPECT_EQ(item->AsString(), QStringLiteral("no number"));
    // 10.5 reads as 10, a result that truncation and rounding ties to even would both give.
    item->SetAsDateTime(10.5);
    EXPECT_EQ(item->AsInteger(), 10);
}

// Only A to Z match their small letters. "čAS" finds "čas" because its č is already the same
// character, while "Čas" fails on Č against č.
TEST(TNastaveniItem, ItemByNameFoldsOnlyPlainLetters)
{
    TNastaveniX nast;
    nast.Nastaveni()->Add()->SetValueName("host");
    nast.Nastaveni()->Add()->SetValueName("čas");
    EXPECT_EQ(nast.ItemByName("HOST")->ValueName(), QStringLiteral("host"));
    EXPECT_EQ(nast.ItemByName("čAS")->ValueName(), QStringLiteral("čas"));
    try {
        nast.ItemByName("Čas");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Nastavení \"Čas\" nebylo nalezeno."));
    }
    try {
        // A quote inside the name is doubled in the message, so a"b appears there as a""b.
        nast.ItemByName("a\"b");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Nastavení \"a\"\"b\" nebylo nalezeno."));
    }
}

TEST(TNastaveniItem, DisplayNameAndAssign)
{
    TNastaveniX nast;
    TEditX eHost;
    eHost.setObjectName("eHost");
    TNastaveniItem* host = nast.Nastaveni()->Add();
    host->SetValueName("host");
    host->SetVCLType(tv_Text);
    host->SetComponent(&eHost);
    // This unnamed item takes index 1, so the third shows "index 2": the display name counts from
    // zero.
    nast.Nastaveni()->Add();
    TNastaveniItem* third = nast.Nastaveni()->Add();
    EXPECT_EQ(host->GetDisplayName(), QStringLiteral("host, eHost(TEditX) [host, tv_Text, stDAT]"));
    EXPECT_EQ(third->GetDisplayName(), QStringLiteral("Bez názvu index 2"));

    third->SetValue(Variant("kept"));
    // Assign takes over the names but leaves the target's own value and component alone.
    third->Assign(host);
    EXPECT_EQ(third->ValueName(), QStringLiteral("host"));
    EXPECT_EQ(third->StoreName(), QStringLiteral("host"));
    EXPECT_EQ(third->AsString(), QStringLiteral("kept"));
    EXPECT_EQ(third->Component(), nullptr);
    EXPECT_THROW(third->Assign(&eHost), Exception);

    TNastaveniX other;
    other.SetNastaveni(*nast.Nastaveni());
    ASSERT_EQ(other.Count(), 3);
    EXPECT_EQ(other.Items(0)->ValueName(), QStringLiteral("host"));
    // The source was set to tv_Text, so copying the collection does not carry VCLType over.
    EXPECT_EQ(other.Items(0)->VCLType(), tv_Caption);
}

TEST(TNastaveniItem, PublishedPropertiesInDeclaredOrder)
{
    TNastaveniX nast;
    const QMetaObject* meta = nast.Nastaveni()->Add()->metaObject();
    QStringList names;
    // Starting at propertyOffset leaves out inherited properties such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        names << QString::fromLatin1(meta->property(i).name());
    EXPECT_EQ(names, QStringList({"Active", "Component", "Section", "StoreType", "Value", "ValueName", "StoreName", "VCLType"}));
}

} // namespace

#include "TNastaveniItemTest.moc"
