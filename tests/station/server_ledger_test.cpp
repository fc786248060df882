// A ledger on a PostgreSQL server, against a real server of the test's own: what many stations
// claim at once, what a server gone and back leaves, and the limits every wait for it keeps.
#include "station/numbering.h"
#include "station/report.h"
#include "station/server_ledger.h"

#include "common/fresh_folder.h"
#include "common/test_postgres.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

using namespace tk7v;
using namespace tk7v::station;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<Ledger> Open(const std::string& uri, std::chrono::milliseconds timeout = 5s,
                             const std::string& list = "list.csv") {
    std::string error;
    auto ledger = OpenLedger(uri, list, timeout, error);
    EXPECT_NE(ledger, nullptr) << error;
    return ledger;
}

// Claims the next number of TS_object_id (from 101), or row `row` of the ledger's list: the
// number or row given, or 0 with `error` set.
long long ClaimNext(Ledger& ledger, std::string& error, int row = 0, const LockWait& wait = {}) {
    long long given = 0;
    const bool ok = ledger.claim(
        [&](const GivenSoFar& soFar) -> std::optional<ReportRecord> {
            ReportRecord r;
            r.port = "ttyS0";
            r.result = "claimed";
            if (row > 0) {
                given = r.given.row = row;
                return r;
            }
            given = soFar.highest("TS_object_id", 0, 8191).value_or(100) + 1;
            r.given.numbers = {"TS_object_id=" + std::to_string(given)};
            return r;
        },
        error, wait);
    return ok ? given : 0;
}

} // namespace

// A password never stands in an address: it would be on screen, in the settings and in the
// process list.
TEST(ServerLedger, AddressesThatAreRefused) {
    const struct {
        const char* address;
        const char* said;
    } cases[] = {
        {"postgresql://tk7v:secret@127.0.0.1/db", "пароль"},
        {"postgresql://tk7v@127.0.0.1/db?password=secret", "пароль"},
        {"postgresql://tk7v@127.0.0.1/db?sslmode=require&sslpassword=secret", "пароль"},
        {"postgresql://tk7v@127.0.0.1/db?nosuchparameter=1", "адрес сервера не читается"},
        {"postgresql://tk7v:secret@127.0.0.1/db?nosuchparameter=1", "адрес сервера не читается"},
        {"postgresql://tk7v@127.0.0.1/db?nosuch=1&PASSWORD=secret", "адрес сервера не читается"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(OpenLedger(c.address, {}, 1s, error), nullptr) << c.address;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        // Neither said nor kept (the station window keeps an address as it shows it).
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
        EXPECT_EQ(AddressWithoutSecrets(c.address).find("secret"), std::string::npos) << c.address;
    }
}

// Eight stations on their own computers, claiming at once: 400 numbers, none twice, every one
// kept on the server.
TEST(ServerLedger, EightProcessesNeverShareANumber) {
    test::TestDatabase db;
    std::vector<FILE*> stations;
    for (int i = 0; i < 8; ++i)
        stations.push_back(
            ::popen((std::string(TK7V_CLAIM_NUMBERS) + " '" + db.uri() + "' 50").c_str(), "r"));
    std::multiset<std::string> given;
    for (FILE* out : stations) {
        char line[64];
        while (std::fgets(line, sizeof line, out))
            given.insert(line);
        EXPECT_EQ(::pclose(out), 0);
    }
    EXPECT_EQ(given.size(), 400u);
    EXPECT_EQ(std::set<std::string>(given.begin(), given.end()).size(), 400u);
    EXPECT_EQ(test::QueryValue(db.uri(), "SELECT count(DISTINCT value) FROM tk7v_given"), "400");
}

// A list's row is given once by its values, in any copy of the list under any name; another list
// starts at its first row; on a file as on a server. Rows that tables of the earlier version gave
// by place stay given to a list of that name once the tables are moved over.
TEST(ServerLedger, RowsAreKnownByTheirValues) {
    const auto list = [](std::initializer_list<const char*> phones) {
        std::vector<ValuesRow> rows;
        for (const char* phone : phones)
            rows.push_back({int(rows.size()) + 2, "", {std::string("CS1_phone_1=") + phone}});
        return Numbering(rows, std::nullopt);
    };
    const Numbering phones = list({"111", "222", "333"}), copy = list({"111", "222", "333"}),
                    other = list({"444", "555"});
    test::TestDatabase db;
    const std::filesystem::path dir = test::FreshFolder("tk7v-rows");
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "server" : "file");
        const auto open = [&](const char* name) {
            return Open(server ? db.uri() : (dir / "ledger.csv").string(), 5s, name);
        };
        const auto next = [](const Numbering& n, Ledger& ledger) {
            ParameterImage image = StartupImage();
            const Numbering::Claim c = n.claim(ledger, {}, image);
            EXPECT_EQ(c.error, "");
            return c.given.row;
        };
        EXPECT_EQ(next(phones, *open("phones.csv")), 2);
        EXPECT_EQ(next(copy, *open("phones2.csv")), 3);
        EXPECT_EQ(next(other, *open("b/phones.csv")), 2);
    }
    // The tables as the earlier version left them, with row 2 of "old.csv" given by its place.
    test::QueryValue(db.uri(), "DROP TABLE tk7v_given_rows; ALTER TABLE tk7v_records DROP COLUMN row_values; "
                               "UPDATE tk7v_schema SET version = 1; DELETE FROM tk7v_given; "
                               "INSERT INTO tk7v_given SELECT '', 'old.csv', 2, min(id) FROM tk7v_records");
    const Numbering fresh = list({"777", "888"});
    ParameterImage image = StartupImage();
    EXPECT_EQ(fresh.claim(*Open(db.uri(), 5s, "old.csv"), {}, image).given.row, 3);
    EXPECT_EQ(test::QueryValue(db.uri(), "SELECT version FROM tk7v_schema"), "2");
    std::filesystem::remove_all(dir);
}

// Tables a newer program made are not written by this one, which would not know their meaning;
// nor tables changed by hand, whose missing key would let two stations give one number.
TEST(ServerLedger, TablesOfANewerVersionOrChangedAreRefused) {
    const struct {
        const char* change;
        const char* said;
    } cases[] = {
        {"UPDATE tk7v_schema SET version = 3", "обновите программу"},
        {"ALTER TABLE tk7v_given DROP CONSTRAINT tk7v_given_field_list_value_key",
         "уникальный ключ tk7v_given (field, list, value)"},
        {"ALTER TABLE tk7v_records DROP COLUMN numbers", "tk7v_records.numbers"},
    };
    for (const auto& c : cases) {
        test::TestDatabase db;
        std::string error;
        ASSERT_TRUE(Open(db.uri())->ready(error)) << error;
        test::QueryValue(db.uri(), c.change);
        EXPECT_FALSE(Open(db.uri())->ready(error)) << c.change;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
}

// A server gone and back: a claim begun on a connection the restart broke is made again on a new
// one; one whose transaction the server lost is not given (its number goes to the next device);
// a record that could not be stored is kept and stored once the server is back; a device's text
// the server would refuse is stored all the same.
TEST(ServerLedger, AServerGoneAndBack) {
    enum Case { RestartedBetweenClaims, GoneDuringAClaim, CommitUnanswered, RecordWhileGone, TextTheServerRefuses };
    for (const Case how :
         {RestartedBetweenClaims, GoneDuringAClaim, CommitUnanswered, RecordWhileGone, TextTheServerRefuses}) {
        SCOPED_TRACE(how);
        test::TestServer server;
        auto ledger = Open(server.uri());
        std::string error;
        switch (how) {
        case RestartedBetweenClaims:
            ASSERT_EQ(ClaimNext(*ledger, error), 101) << error;
            server.kill();
            server.startAgain();
            EXPECT_EQ(ClaimNext(*ledger, error), 102) << error;
            break;
        case GoneDuringAClaim: {
            const bool claimed = ledger->claim(
                [&](const GivenSoFar&) -> std::optional<ReportRecord> {
                    server.kill();
                    ReportRecord r;
                    r.given.numbers = {"TS_object_id=101"};
                    return r;
                },
                error);
            EXPECT_FALSE(claimed);
            EXPECT_NE(error.find("учёт номеров недоступен"), std::string::npos) << error;
            server.startAgain();
            EXPECT_EQ(ClaimNext(*ledger, error), 101) << error;
            break;
        }
        case CommitUnanswered: {
            // The server holds the commit past the limit (a trigger deferred to it sleeps).
            ASSERT_TRUE(ledger->ready(error)) << error;
            test::QueryValue(server.uri(),
                             "CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS "
                             "'BEGIN PERFORM pg_sleep(3); RETURN NULL; END'; "
                             "CREATE CONSTRAINT TRIGGER slow AFTER INSERT ON tk7v_given DEFERRABLE INITIALLY "
                             "DEFERRED FOR EACH ROW EXECUTE FUNCTION slow()");
            EXPECT_EQ(ClaimNext(*Open(server.uri(), 1s), error), 0);
            EXPECT_NE(error, "");
            break;
        }
        case RecordWhileGone: {
            server.kill();
            ReportRecord r;
            r.port = "ttyGONE";
            r.result = "error";
            EXPECT_NE(ledger->record(r), "");
            EXPECT_EQ(ledger->pendingRecords(), 1u);
            server.startAgain();
            // Stored before the next claim, in its transaction.
            EXPECT_EQ(ClaimNext(*ledger, error), 101) << error;
            EXPECT_EQ(ledger->pendingRecords(), 0u);
            EXPECT_EQ(
                test::QueryValue(server.uri(), "SELECT count(*) FROM tk7v_records WHERE port = 'ttyGONE'"),
                "1");
            break;
        }
        case TextTheServerRefuses: {
            ReportRecord r;
            r.identification = std::string("TK7V \xff\xfe v2.6", 12);
            EXPECT_EQ(ledger->record(r), "");
            EXPECT_EQ(test::QueryValue(server.uri(), "SELECT identification FROM tk7v_records"),
                      "TK7V ?? v2.6");
            break;
        }
        }
    }
}

// A server that takes the connection and never answers: given up at the limit, said after a
// second, and a stop ends the wait at once.
TEST(ServerLedger, AServerThatNeverAnswersIsGivenUp) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
    const std::string uri = "postgresql://tk7v@127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/db";
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        auto ledger = Open(uri, stop ? 60s : 1500ms);
        std::atomic<bool> stopped{false};
        std::chrono::steady_clock::time_point said;
        LockWait wait;
        wait.stopped = [&] { return stopped.load(); };
        wait.unreachable = [&](const std::string& why) {
            said = std::chrono::steady_clock::now();
            EXPECT_NE(why.find("учёт номеров недоступен"), std::string::npos) << why;
            if (stop) stopped = true;
        };
        const auto asked = std::chrono::steady_clock::now();
        std::string error;
        EXPECT_EQ(ClaimNext(*ledger, error, 0, wait), 0);
        const auto ended = std::chrono::steady_clock::now();
        EXPECT_NE(error.find(stop ? "прервано" : "не ответил"), std::string::npos) << error;
        ASSERT_NE(said, std::chrono::steady_clock::time_point{});
        EXPECT_GE(said - asked, 900ms);
        EXPECT_LT(ended - (stop ? said : asked + 1500ms), 500ms);
    }
    ::close(listener);
}

// A server reached over TLS and verified against the company's own CA (sslmode=verify-full): the
// claim goes through. Refused before anything is claimed, each in words of its own with libpq's
// after them: a CA file that did not sign the server's certificate (here the certificate itself),
// a certificate made out to another name than the one dialled, a server without TLS; and what the
// server refuses after it said no to TLS is its refusal still.
TEST(ServerLedger, VerifiedTlsWithTheCompanysOwnCa) {
    test::TestServer server(test::TestServer::Tls::On);
    test::TestDatabase plain;
    const std::string ca = server.caFile().string(),
                      notCa = (server.caFile().parent_path() / "server.crt").string();
    const auto at = [&](const std::string& host) {
        std::string uri = server.uri();
        return uri.replace(uri.find("127.0.0.1"), 9, host);
    };
    const std::string refused = "учёт номеров недоступен: сертификат сервера не принят: ";
    const struct {
        std::string address;
        std::string said, libpqSaid; // nothing: claimed
    } cases[] = {
        {at("localhost") + "?sslmode=verify-full&sslrootcert=" + ca, "", ""},
        {at("localhost") + "?sslmode=verify-full&sslrootcert=" + notCa, refused, "certificate verify failed"},
        {at("127.0.0.1") + "?sslmode=verify-full&sslrootcert=" + ca, refused, "does not match host name"},
        {plain.uri() + "?sslmode=require",
         "учёт номеров недоступен: шифрованное соединение с сервером не установлено: ",
         "does not support SSL"},
        // Without TLS by default (sslmode=prefer asks, the server says no): refused by the server.
        {plain.uri().substr(0, plain.uri().rfind('/') + 1) + "no_such_database",
         "учёт номеров недоступен: сервер отказал в соединении: ", "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto ledger = Open(c.address);
        std::string error;
        if (c.said.empty()) {
            EXPECT_EQ(ClaimNext(*ledger, error), 101) << error;
            continue;
        }
        EXPECT_EQ(ClaimNext(*ledger, error), 0);
        EXPECT_EQ(error.rfind(c.said, 0), 0u) << error;
        EXPECT_NE(error.find(c.libpqSaid), std::string::npos) << error;
    }
}
