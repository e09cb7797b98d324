/*
 * Lays out a bill's receipt as plain text in fixed-width columns. One ReceiptText reads the stored
 * bill, its items and its payments from the database, while PreviewReceiptText makes up a sample
 * from the settings; both pass their values to the other ReceiptText, which does the layout
 * without touching the database. The padding and centring helpers keep the columns in line, and a
 * pair of converters changes the line ends of memo texts between their stored and typed forms.
 */
#include "console/bills/receipt.h"

#include "common/display_texts.h"
#include "console/data/console_config.h"
#include "console/data/currency_math.h"
#include "console/data/data_module.h"
#include "console/data/query_rows.h"
#include "console/sessions/price_rounding.h"
#include "engine/components/framework/field.h"
#include "platform/qt/date_time_text.h"
#include "platform/qt/resource_module.h"

namespace orlo::console {
namespace {

constexpr char kLineEnd[] = "\r\n";
// With two amount columns this makes rows of 14 + 13 + 13 = 40 characters, the same as the 24 + 16
// of the number and user rows.
constexpr int kQuantityAndVatWidth = 14;  // w: the VAT and quantity columns together
constexpr int kAmountWidth = 13;
constexpr char kWebAddress[] = "orlo.example.org";

std::string Dashes() {
    return std::string(kReceiptWidth, '-');
}

// rate / (rate + 100) of the gross sum, to the nearest 0.10, halves to even.
common::Money VatOf(common::Money gross, common::Money rate) {
    const common::Money divisor = rate + common::Money::FromUnits(100);
    // A rate of -100 or less would make the divisor zero or negative; it gives no VAT instead.
    if (divisor.ticks() <= 0) return {};
    constexpr std::int64_t kTicksPerTenth = common::Money::kScale / 10;
    // The scale to tenths is part of the divisor, so there is a single rounding. A gross of 10 at
    // 20 percent is 10 * 20 / 120 = 1.667, which is 16.67 tenths, rounded to 17 and returned as
    // 1.70.
    const std::int64_t tenths =
        MulDivHalfEven(gross.ticks(), rate.ticks(), divisor.ticks() * kTicksPerTenth);
    return common::Money::FromTicks(tenths * kTicksPerTenth);
}

// Classes other than 1 and 2 have a rate of zero.
common::Money RateOfClass(const ReceiptValues& values, std::int32_t vat_class) {
    if (vat_class == 1) return values.vat1;
    if (vat_class == 2) return values.vat2;
    return {};
}

// Fills only what comes from the settings in both uses; user, time and the VAT fields are left to
// the caller.
ReceiptValues ValuesOf(const ConsoleConfig& config, const std::string& short_version) {
    ReceiptValues values;
    values.texts = config;
    values.dual_currency = config.DualCurrency;
    values.dc_currency = config.DCCurrency;
    values.dc_rate = config.DCRate;
    values.dc_rounding = config.DCRounding;
    values.short_version = short_version;
    return values;
}

}  // namespace

// A width of 0 gives an empty text, which is how the VAT column vanishes from a receipt without
// VAT. Text longer than the width is kept whole and pushes the rest of its row to the right.
std::string PadRight(std::string_view text, int width) {
    if (width < 1) return {};
    std::string padded(text);
    if (padded.size() < static_cast<std::size_t>(width)) padded.resize(width, ' ');
    return padded;
}

std::string PadLeft(std::string_view text, int width) {
    if (width < 1) return {};
    if (text.size() >= static_cast<std::size_t>(width)) return std::string(text);
    return std::string(width - text.size(), ' ') + std::string(text);
}

namespace {

// The lines of a memo text: CR LF, LF and a lone CR each end a line.
std::vector<std::string_view> ReceiptLines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const std::size_t end = text.find_first_of("\r\n");
        // The part after the last line end is added too, even when empty, so the result has at
        // least one line and JoinedLines may call front(). "a\r\nb\n" gives "a", "b" and "". The
        // views point into the caller's text, which must outlive them.
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return lines;
        // CR LF is taken as one line end; otherwise each pair would add an empty line.
        const bool pair = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        text.remove_prefix(end + (pair ? 2 : 1));
    }
}

std::string JoinedLines(std::string_view text, std::string_view separator) {
    const std::vector<std::string_view> lines = ReceiptLines(text);
    std::string joined(lines.front());
    for (std::size_t i = 1; i < lines.size(); ++i) joined.append(separator).append(lines[i]);
    return joined;
}

}  // namespace

// Existing CR LF pairs are split like other line ends, so converting a text twice changes nothing
// more.
std::string StoredReceiptLines(std::string_view typed) {
    return JoinedLines(typed, kLineEnd);
}

std::string TypedReceiptLines(std::string_view stored) {
    return JoinedLines(stored, "\n");
}

// An odd spare space falls to the right, and a line at or over the width starts at the left edge
// uncut. Every line gets a line end, the last one too, so an empty text still gives one blank
// line.
std::string CenterLines(std::string_view text) {
    std::string centred;
    for (const std::string_view line : ReceiptLines(text)) {
        if (line.size() < static_cast<std::size_t>(kReceiptWidth))
            centred.append((kReceiptWidth - line.size()) / 2, ' ');
        centred.append(line);
        centred.append(kLineEnd);
    }
    return centred;
}

std::string ReceiptText(std::int32_t bill_number, const ReceiptValues& values,
                        const std::vector<ReceiptItem>& items,
                        const std::vector<ReceiptPayment>& payments) {
    const common::ConsoleSettings& texts = values.texts;
    // The two widths add up to 14 either way, 5 + 9 or 0 + 14, so the amount columns stay in place
    // with and without VAT.
    const int vat_width = values.vat ? 5 : 0;
    const int quantity_width = values.vat ? 9 : 14;
    const int w = kQuantityAndVatWidth;
    std::string receipt;
    const auto line = [&](const std::string& text) { receipt += text + kLineEnd; };

    // Appended directly, as CenterLines already ends its lines; going through `line` would add a
    // blank one.
    receipt += CenterLines(texts.ReceiptHeader);
    line({});
    line(PadRight("#" + common::BillNameText(bill_number, false), 24) +
         PadLeft(platform::ShortDateText(values.time), 16));
    line(PadRight(values.user, 24) + PadLeft(platform::LongTimeText(values.time), 16));
    line({});
    line(PadRight(texts.ReceiptVAT, vat_width) + PadRight(texts.ReceiptQuantity, quantity_width) +
         PadLeft(texts.ReceiptPriceUnit, kAmountWidth) +
         PadLeft(texts.ReceiptPriceTotal, kAmountWidth));
    line(Dashes());

    common::Money total, second_total, class_sums[3];
    for (const ReceiptItem& item : items) {
        const common::Money line_total = item.price * item.number;
        // An unknown class counts as 0, which also keeps the index into class_sums within its
        // three entries.
        const int vat_class = item.vat == 1 || item.vat == 2 ? item.vat : 0;
        line(item.item);
        line(PadRight(common::PercentText(RateOfClass(values, vat_class)), vat_width) +
             PadRight(std::to_string(item.number), quantity_width) +
             PadLeft(common::MoneyText(item.price), kAmountWidth) +
             PadLeft(common::MoneyText(line_total), kAmountWidth));
        if (values.dual_currency) {
            // The unit price is converted first and then multiplied, and the second total adds up
            // these line amounts, so the printed figures agree with each other. If a unit converts
            // to 0.33, three of them show 0.99, even where converting the whole line would give
            // 1.00.
            const common::Money unit =
                ConvertToSecondCurrency(values.dc_rounding, values.dc_rate, item.price);
            line(std::string(w, ' ') +
                 PadLeft(common::SecondCurrencyText(values.dc_currency, unit), kAmountWidth) +
                 PadLeft(common::SecondCurrencyText(values.dc_currency, unit * item.number),
                         kAmountWidth));
            second_total += unit * item.number;
        }
        total += line_total;
        class_sums[vat_class] += line_total;
    }
    line({});
    line(PadRight(texts.ReceiptAmountDue, w + kAmountWidth) +
         PadLeft(common::MoneyText(total), kAmountWidth));
    if (values.dual_currency) {
        line(std::string(w + kAmountWidth, ' ') +
             PadLeft(common::SecondCurrencyText(values.dc_currency, second_total), kAmountWidth));
    }
    if (values.vat) {
        line(Dashes());
        line(std::string(w, ' ') + PadLeft(texts.ReceiptVAT, kAmountWidth) +
             PadLeft(texts.ReceiptVATBase, kAmountWidth));
        // VAT is taken from the sum of a class, not line by line, so it is rounded once per class.
        // The base is the remainder, so both always add up to the gross: 60 at 20 percent shows 10
        // and 50.
        for (const int vat_class : {2, 1}) {
            const common::Money rate = RateOfClass(values, vat_class);
            const common::Money vat = VatOf(class_sums[vat_class], rate);
            line(PadRight(texts.ReceiptVATRate + " " + common::PercentText(rate), w) +
                 PadLeft(common::MoneyText(vat), kAmountWidth) +
                 PadLeft(common::MoneyText(class_sums[vat_class] - vat), kAmountWidth));
        }
        // The sum of class 0 is all base, so its VAT column stays blank.
        line(PadRight(texts.ReceiptVATRate + " " + common::PercentText({}), w) +
             std::string(kAmountWidth, ' ') +
             PadLeft(common::MoneyText(class_sums[0]), kAmountWidth));
    }
    line(Dashes());
    line(texts.ReceiptPaid);
    for (const ReceiptPayment& payment : payments) {
        line(PadRight(payment.payment, w + kAmountWidth) +
             PadLeft(common::MoneyText(payment.amount), kAmountWidth));
    }
    line({});
    receipt += CenterLines(texts.ReceiptFooter);
    line({});
    std::string computed =
        platform::ResourceText(platform::kCommonTextContext, "Computed by Orlo Server %s");
    // A translated text without the placeholder is printed as it is.
    if (const std::size_t at = computed.find("%s"); at != std::string::npos)
        computed.replace(at, 2, values.short_version);
    receipt += CenterLines(computed + kLineEnd + kWebAddress);
    line({});
    return receipt;
}

std::string ReceiptText(Tdata& data, const ConsoleConfig& config, std::int32_t bill_number,
                        const std::string& short_version, common::DateTime now) {
    // These values, with the current time and no user, remain in use when the bill has no BILL
    // row.
    ReceiptValues values = ValuesOf(config, short_version);
    values.time = now;
    const SqlParams key{{"BILLNO", SqlInt(bill_number)}};
    const auto bills = ReadRows<ReceiptValues>(
        data.sql2(), "select USERNAME, PTIME, VAT, VAT1, VAT2 from BILL where BILLNO=:BILLNO", key,
        [&values](engine::TZEMQuery& query) {
            // Starts from the settings and replaces only what the bill stores; captions and the
            // second currency therefore follow the present settings, even for an old bill.
            ReceiptValues stored = values;
            stored.user = query.FieldByName("USERNAME").GetAsString();
            stored.time = query.FieldByName("PTIME").GetAsFloat();
            stored.vat = query.FieldByName("VAT").GetAsBoolean();
            stored.vat1 = common::Money::FromDouble(query.FieldByName("VAT1").GetAsFloat());
            stored.vat2 = common::Money::FromDouble(query.FieldByName("VAT2").GetAsFloat());
            return stored;
        });
    if (!bills.empty()) values = bills.front();
    const auto items = ReadRows<ReceiptItem>(
        data.sql2(), "select ITEM, ITEMTYPE, NUMBER, PRICE, VAT from BILLITEM where BILLNO=:BILLNO",
        key, [](engine::TZEMQuery& query) {
            return ReceiptItem{query.FieldByName("ITEM").GetAsString(),
                               query.FieldByName("NUMBER").GetAsInteger(),
                               common::Money::FromDouble(query.FieldByName("PRICE").GetAsFloat()),
                               query.FieldByName("VAT").GetAsInteger()};
        });
    // PORDER decides the order in which the payments are printed.
    const auto payments = ReadRows<ReceiptPayment>(
        data.sql2(),
        "select PAYMENT, AMOUNT from BILLPAYMENT where BILLNO=:BILLNO order by BILLNO, PORDER", key,
        [](engine::TZEMQuery& query) {
            return ReceiptPayment{
                query.FieldByName("PAYMENT").GetAsString(),
                common::Money::FromDouble(query.FieldByName("AMOUNT").GetAsFloat())};
        });
    return ReceiptText(bill_number, values, items, payments);
}

// Takes the settings as passed in and reads no bill, so the number, user and time are whatever the
// caller wants shown.
std::string PreviewReceiptText(const ConsoleConfig& fields, std::int32_t bill_number,
                               const std::string& user, common::DateTime now,
                               const std::string& short_version) {
    ReceiptValues values = ValuesOf(fields, short_version);
    values.user = user;
    values.time = now;
    values.vat = fields.VAT;
    values.vat1 = fields.VAT1;
    values.vat2 = fields.VAT2;
    std::vector<ReceiptItem> items{
        {platform::ResourceText(platform::kCommonTextContext, "Espresso"), 2,
         common::Money::FromUnits(15), 2},
        {fields.ComputerItem, 1, common::Money::FromUnits(60), fields.ComputerVAT}};
    // The page row appears only when pages are counted and the black-and-white price is above
    // zero; it shows a sample price of 1, not the configured one.
    if (fields.PrintedPages && fields.PricePerPageM > common::Money())
        items.push_back({fields.PrintItemMono, 10, common::Money::FromUnits(1), fields.PrintVAT});
    // The sample is paid exactly: 2 * 15 + 60 = 90, or 100 with the ten pages, appears both as the
    // amount due and as the cash payment.
    common::Money total;
    for (const ReceiptItem& item : items) total += item.price * item.number;
    return ReceiptText(bill_number, values, items, {{fields.ReceiptCash, total}});
}

}  // namespace orlo::console
