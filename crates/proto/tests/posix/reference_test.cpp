// Holds the generated codec against libprotobuf's classes for the same schema: random values in
// every member of every oneof, written by libprotobuf, must be read by us and written back byte
// for byte, and libprotobuf must read our bytes to the same values.

#include "../support.hpp"

#include <quenor/proto/proto.hpp>

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <quenor_ipc_v1.pb.h>

#include <random>

namespace quenor::proto {
namespace {

namespace pb = google::protobuf;
namespace ref = quenor::ipc::v1;

class Filler {
  public:
    explicit Filler(std::uint32_t seed) : rng_(seed) {}

    std::uint64_t number() {
        switch (pick(5)) {
        case 0: return 0;
        case 1: return pick(128);
        case 2: return pick(1u << 20);
        case 3: return rng_();
        default: return ~std::uint64_t{0} - pick(4);
        }
    }

    std::string text() {
        static const char* const PIECES[] = {"a", "Z", "0", "/", " ", "é", "ñ", "€", "😀", "\x7F"};
        std::string out;
        for (auto n = pick(12); n > 0; --n) {
            out += PIECES[pick(std::size(PIECES))];
        }
        return out;
    }

    std::string bytes() {
        std::string out;
        for (auto n = pick(40); n > 0; --n) {
            out += static_cast<char>(pick(256));
        }
        return out;
    }

    void fill(pb::Message& m) {
        const pb::Descriptor* d = m.GetDescriptor();
        const pb::Reflection* r = m.GetReflection();
        for (int i = 0; i < d->field_count(); ++i) {
            const pb::FieldDescriptor* f = d->field(i);
            if (f->real_containing_oneof() != nullptr) {
                continue;
            }
            if (f->is_repeated()) {
                for (auto n = pick(4); n > 0; --n) {
                    add(m, r, f);
                }
            } else if (f->has_presence() && pick(3) == 0) {
                continue;
            } else {
                set(m, r, f);
            }
        }
        for (int i = 0; i < d->real_oneof_decl_count(); ++i) {
            const pb::OneofDescriptor* o = d->oneof_decl(i);
            const auto choice = pick(o->field_count() + 1);
            if (choice < static_cast<std::uint64_t>(o->field_count())) {
                fill(*r->MutableMessage(&m, o->field(static_cast<int>(choice))));
            }
        }
    }

    std::uint64_t pick(std::uint64_t n) {
        return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_);
    }

  private:
    void set(pb::Message& m, const pb::Reflection* r, const pb::FieldDescriptor* f) {
        using F = pb::FieldDescriptor;
        switch (f->cpp_type()) {
        case F::CPPTYPE_INT32: r->SetInt32(&m, f, static_cast<std::int32_t>(number())); break;
        case F::CPPTYPE_UINT32: r->SetUInt32(&m, f, static_cast<std::uint32_t>(number())); break;
        case F::CPPTYPE_INT64: r->SetInt64(&m, f, static_cast<std::int64_t>(number())); break;
        case F::CPPTYPE_UINT64: r->SetUInt64(&m, f, number()); break;
        case F::CPPTYPE_BOOL: r->SetBool(&m, f, pick(2) == 1); break;
        case F::CPPTYPE_STRING: r->SetString(&m, f, f->type() == F::TYPE_BYTES ? bytes() : text()); break;
        case F::CPPTYPE_MESSAGE: fill(*r->MutableMessage(&m, f)); break;
        default: FAIL() << "unexpected field type in " << f->full_name();
        }
    }

    void add(pb::Message& m, const pb::Reflection* r, const pb::FieldDescriptor* f) {
        using F = pb::FieldDescriptor;
        switch (f->cpp_type()) {
        case F::CPPTYPE_UINT32: r->AddUInt32(&m, f, static_cast<std::uint32_t>(number())); break;
        case F::CPPTYPE_STRING: r->AddString(&m, f, text()); break;
        case F::CPPTYPE_MESSAGE: fill(*r->AddMessage(&m, f)); break;
        default: FAIL() << "unexpected repeated field type in " << f->full_name();
        }
    }

    std::mt19937_64 rng_;
};

std::vector<std::uint8_t> serialized(const pb::Message& m) {
    const std::string s = m.SerializeAsString();
    return {s.begin(), s.end()};
}

// One envelope per member of the container's oneof (field `payload` of Envelope), each filled
// with random values `rounds` times.
void check_members(const pb::FieldDescriptor* payload, int rounds) {
    const pb::Descriptor* container = payload->message_type();
    for (int i = 0; i < container->field_count(); ++i) {
        const pb::FieldDescriptor* member = container->field(i);
        for (int round = 0; round < rounds; ++round) {
            Filler filler(static_cast<std::uint32_t>(member->number() * 1000 + round));
            ref::Envelope theirs;
            theirs.set_schema_version(1);
            theirs.set_request_id(round == 0 ? 0 : filler.number());
            pb::Message* c = theirs.GetReflection()->MutableMessage(&theirs, payload);
            pb::Message* body = c->GetReflection()->MutableMessage(c, member);
            if (round > 0) {
                filler.fill(*body);
            }
            const auto bytes = serialized(theirs);
            SCOPED_TRACE(member->full_name() + " round " + std::to_string(round));

            auto ours = decode_envelope(bytes);
            ASSERT_TRUE(ours) << ours.error().text();
            EXPECT_EQ(envelope_encoded_len(*ours), bytes.size());
            std::vector<std::uint8_t> back;
            encode_envelope(*ours, back);
            ASSERT_EQ(testing::to_hex(back), testing::to_hex(bytes));

            ref::Envelope reread;
            ASSERT_TRUE(reread.ParseFromArray(back.data(), static_cast<int>(back.size())));
            EXPECT_TRUE(pb::util::MessageDifferencer::Equals(reread, theirs));
        }
    }
}

TEST(Reference, EveryRequestMember) {
    check_members(ref::Envelope::descriptor()->FindFieldByName("request"), 12);
}

TEST(Reference, EveryResponseMember) {
    check_members(ref::Envelope::descriptor()->FindFieldByName("response"), 12);
}

TEST(Reference, EveryEventMember) {
    check_members(ref::Envelope::descriptor()->FindFieldByName("event"), 12);
}

// Damaged encodings: every one decodes or fails with a value, and whatever decodes is written back
// in a form that decodes to the same value.
TEST(Reference, DamagedInputNeverBreaksTheDecoder) {
    Filler filler(7);
    const pb::Descriptor* response = ref::Response::descriptor();
    for (int round = 0; round < 3000; ++round) {
        ref::Envelope theirs;
        theirs.set_schema_version(1);
        auto* c = theirs.mutable_response();
        filler.fill(*c->GetReflection()->MutableMessage(
            c, response->field(static_cast<int>(filler.pick(response->field_count())))));
        auto bytes = serialized(theirs);
        for (auto n = filler.pick(4) + 1; n > 0 && !bytes.empty(); --n) {
            const auto at = filler.pick(bytes.size());
            switch (filler.pick(3)) {
            case 0: bytes[at] = static_cast<std::uint8_t>(filler.pick(256)); break;
            case 1: bytes.resize(at); break;
            default:
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             static_cast<std::uint8_t>(filler.pick(256)));
            }
        }
        auto ours = decode_envelope(bytes);
        if (!ours) {
            EXPECT_FALSE(ours.error().text().empty());
            continue;
        }
        std::vector<std::uint8_t> again;
        encode_envelope(*ours, again);
        auto reread = decode_envelope(again);
        ASSERT_TRUE(reread) << reread.error().text();
        EXPECT_EQ(*reread, *ours);
    }
}

} // namespace
} // namespace quenor::proto
