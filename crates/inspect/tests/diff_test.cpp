#include <gtest/gtest.h>

#include <vector>

#include "quenor/inspect/diff.hpp"
#include "test_print.hpp"

namespace quenor::inspect {
namespace {

Item item(std::string key, std::vector<Attr> attrs = {}) {
    return Item{std::move(key), std::move(attrs)};
}

TEST(ChangedFields, OldNamesFirstThenNamesOnlyTheNewItemHas) {
    struct Case {
        std::vector<Attr> old_attrs;
        std::vector<Attr> new_attrs;
        std::vector<FieldChange> fields;
    };
    const Case cases[] = {
        {{{"A", "1"}, {"B", "2"}}, {{"A", "1"}, {"B", "3"}, {"C", "4"}}, {{"B", "2", "3"}, {"C", "", "4"}}},
        {{{"B", "1"}, {"D", "2"}}, {{"A", "5"}, {"B", "1"}}, {{"D", "2", ""}, {"A", "", "5"}}},
        {{{"A", ""}}, {}, {{"A", "", ""}}},
        {{}, {{"Z", "z"}, {"Y", "y"}}, {{"Z", "", "z"}, {"Y", "", "y"}}},
        {{{"A", "1"}}, {{"A", "1"}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(changed_fields(item("k", c.old_attrs), item("k", c.new_attrs)), c.fields);
    }
}

TEST(DiffCategory, CountsUnderOneKey) {
    const Item x1 = item("k", {{"N", "x1"}});
    const Item x2 = item("k", {{"N", "x2"}});
    const Item x3 = item("k", {{"N", "x3"}});
    const Item y1 = item("k", {{"N", "y1"}});
    const Item y2 = item("k", {{"N", "y2"}});
    struct Case {
        std::vector<Item> old_items;
        std::vector<Item> new_items;
        std::vector<Change> changes;
    };
    const Case cases[] = {
        {{x1}, {x1}, {}},
        {{x1}, {y1}, {Changed{"k", {{"N", "x1", "y1"}}}}},
        {{x1}, {x1, x2}, {Added{x2}}},
        {{x1}, {y1, x2}, {Added{x2}}},
        {{x1, x2}, {x1, y2}, {}},
        {{x1, x2, x3}, {x1}, {Removed{x2}, Removed{x3}}},
        {{x1, x2}, {}, {Removed{x1}, Removed{x2}}},
        {{}, {x1, x2}, {Added{x1}, Added{x2}}},
        {{x1, x2}, {y1, y2, x3}, {Added{x3}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diff_category(c.old_items, c.new_items), c.changes)
            << c.old_items.size() << " old, " << c.new_items.size() << " new";
    }
}

TEST(DiffCategory, OldKeysInOrderThenKeysOnlyTheNewSideHas) {
    // Lists read from a file need not be sorted; the key order decides.
    const std::vector<Item> old_items = {item("m", {{"A", "1"}}), item("c"), item("x")};
    const std::vector<Item> new_items = {item("z"), item("x"), item("a"), item("m", {{"A", "2"}})};
    EXPECT_EQ(diff_category(old_items, new_items),
              (std::vector<Change>{Removed{item("c")}, Changed{"m", {{"A", "1", "2"}}}, Added{item("a")},
                                   Added{item("z")}}));
}

TEST(DiffSnapshots, EntriesForTheCategoriesOfEitherSide) {
    Snapshot old_snapshot;
    old_snapshot.categories = {{"drivers", {item("d")}}, {"services", {item("s")}}};
    old_snapshot.errors = {{"tasks", "falló"}, {"connections", "x"}};
    Snapshot new_snapshot;
    new_snapshot.categories = {{"autoruns", {item("r")}}, {"services", {item("s")}}};
    new_snapshot.errors = {{"tasks", "falló"}, {"drivers", "y"}};
    new_snapshot.format = "otro";
    new_snapshot.taken_unix = 5;

    EXPECT_EQ(
        diff_snapshots(old_snapshot, new_snapshot),
        (DiffResult{{"autoruns", {Added{item("r")}}}, {"drivers", {Removed{item("d")}}}, {"services", {}}}));
    EXPECT_EQ(diff_snapshots(old_snapshot, old_snapshot), (DiffResult{{"drivers", {}}, {"services", {}}}));
    EXPECT_TRUE(diff_snapshots(Snapshot{}, Snapshot{}).empty());
}

} // namespace
} // namespace quenor::inspect
