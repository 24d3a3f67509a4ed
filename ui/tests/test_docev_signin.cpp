// Sign-in at the start of a document: when the prompt shows, the dialog's
// fields, checks and kinds, cancelling, the sign-in component (the tests'
// double, ui/tests/signincom, registered as the component's class), and
// what is stored for the user afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/printer/usr.h"
#include "../../common/tests/printer_fixture.h"
#include "ui/docevent/docev.h"
#include "ui/docevent/signin_com.h"
#include "ui/favorites/fav_store.h"
#include "ui/util/util.h"
#include "vast/bytes.h"
#include "vast/platform_testing_shell.h"
#include "vast/platform_testing_windows.h"

namespace {

namespace vt = vast::testing;
namespace act = vast::testing::act;

constexpr WORD kTemplate = 3550;

class SignIn : public vt::SettingsTest {
  protected:
    void SetUp() override {
        vt::SettingsTest::SetUp();
        vt::SetStrictBoxes(true);
        Set(5203, 1, 1);   // prompt at print time
        Set(5163, 8, 0);   // accounting mode 0: settings 5164, 5168, ...
        Set(5164, 8, 1);   // show the prompt
        Set(5168, 8, 1);   // keep the values between jobs
        Set(5186, 1, 0);   // no component
    }
    void TearDown() override {
        vt::SetStrictBoxes(false);
        vt::SettingsTest::TearDown();
    }
    std::u16string Text(WORD id) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(id, &dm_, &dd_, &type, &size, &value), ITEM_OK) << id;
        return value ? reinterpret_cast<LPCWSTR>(value) : u"";
    }
    void SetText(WORD id, const std::u16string& text) {
        LPCWSTR p = text.c_str();
        ASSERT_EQ(item_SetValue(id, &dm_, &dd_, 6, DWORD((text.size() + 1) * 2), &p), ITEM_OK);
    }
    int Prompt() { return docev_PromptAtPrintTime(&dm_, &dd_, set_, printer_); }
    // Runs the prompt with the dialog playing the script.
    int PromptWith(vt::Script script) {
        vt::QueueDialogScript(kTemplate, std::move(script));
        return Prompt();
    }
    static std::u16string FieldText(HWND dialog, int id) {
        WCHAR text[64] = {};
        GetDlgItemTextW(dialog, id, text, 64);
        return text;
    }
    std::vector<std::u16string> Boxes() {
        std::vector<std::u16string> texts;
        for (const auto& box : vt::MessageBoxTranscript()) {
            texts.push_back(box.text);
        }
        return texts;
    }
    static std::u16string ResourceText(UINT id) {
        return ui_LoadWholeString(ui_GetResourceModule(), id);
    }
};

// The fax device with the sign-in component's capability, the encoded
// password and a user name of 4 to 20 bytes.
class SignInModel : public SignIn {
  protected:
    std::string Model() const override { return "variants/sign-in"; }
};

// No prompt when it is off, or when the current accounting mode does not
// ask for it; nothing is shown.
TEST_F(SignIn, NothingShownWhenNotAsked) {
    Set(5203, 1, 0);
    EXPECT_EQ(Prompt(), 1);
    Set(5203, 1, 1);
    Set(5163, 8, 1); // mode 1 reads 5165
    Set(5164, 8, 1);
    Set(5165, 8, 0);
    EXPECT_EQ(Prompt(), 1);
    EXPECT_EQ(vt::UnscriptedCount(), 0u);
    EXPECT_TRUE(vt::MessageBoxTranscript().empty());
}

// Signing in stores the three fields of kind 0 (the password Base64-encoded)
// and saves the user's record with the password only in its secret.
TEST_F(SignIn, SignInStoresTheFields) {
    SetText(5184, u"old-id");
    bool buttonWasOff = false;
    EXPECT_EQ(PromptWith({act::Call([&](HWND d) {
                              SetDlgItemTextW(d, 1343, u"");
                              buttonWasOff = !IsWindowEnabled(GetDlgItem(d, 1092));
                              EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, 3531)));
                              EXPECT_TRUE(IsDlgButtonChecked(d, 3552));
                          }),
                          act::Type(1343, u"alice"), act::Type(1347, u"pw12"),
                          act::Type(3523, u"acct"), act::Click(1092)}),
              1);
    EXPECT_TRUE(buttonWasOff);
    EXPECT_EQ(Text(5174), u"alice");
    EXPECT_EQ(Text(5175), u"cHcxMg=="); // Base64 of "pw12"
    EXPECT_EQ(Text(5176), u"acct");
    EXPECT_EQ(Text(5184), u""); // the other kind's fields at their defaults
    std::vector<BYTE> stored = UserValue(USR_VALUE_NAME);
    ASSERT_EQ(stored.size(), size_t(USERSETTINGINFO_SIZE));
    EXPECT_EQ(vast::load_le16(stored.data() + 642), u'a'); // 5174 in the clear
    for (WORD i = 0; i < USR_PASSWORD_SIZE; ++i) {
        EXPECT_EQ(stored[USR_PASSWORD_OFFSET + i], 0) << i;
    }
    EXPECT_FALSE(UserValue(USR_SECRET_NAME).empty());
    USERSETTINGINFO loaded;
    ASSERT_TRUE(usr_Load(printer_, set_, &loaded, 0, FALSE));
    EXPECT_EQ(vast::load_le16(reinterpret_cast<BYTE*>(&loaded) + USR_PASSWORD_OFFSET), u'c');

    // What a browser's protected mode does instead of saving.
    EXPECT_EQ(usr_DeleteSettingInfo(printer_, set_), 1);
    EXPECT_TRUE(UserValue(USR_VALUE_NAME).empty());
    EXPECT_TRUE(UserValue(USR_SECRET_NAME).empty());
    EXPECT_EQ(usr_DeleteSettingInfo(printer_, set_), 1); // nothing left to delete
}

// Kind 1 shows the user id and its password (enabled only with a user id),
// and signing in resets kind 0's fields.
TEST_F(SignIn, SecondKind) {
    SetText(5174, u"someone");
    bool passwordOff = false;
    EXPECT_EQ(PromptWith({act::Click(3553), act::Call([&](HWND d) {
                              EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, 3531)));
                              EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, 1343)));
                              EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, 3523)));
                              SetDlgItemTextW(d, 3531, u"");
                              passwordOff = !IsWindowEnabled(GetDlgItem(d, 3532));
                          }),
                          act::Type(3531, u"id-7"), act::Type(3532, u"2468"), act::Ok()}),
              1);
    EXPECT_TRUE(passwordOff);
    EXPECT_EQ(Get(5183), 1u);
    EXPECT_EQ(Text(5184), u"id-7");
    EXPECT_EQ(Text(5185), u"MjQ2OA=="); // Base64 of "2468"
    EXPECT_EQ(Text(5174), u"");         // kind 0 back at its defaults (none here)
}

// Fields are masked by the mode's settings (the password fields always),
// and a text longer in ANSI bytes than the field's maximum is cut back as it
// is typed.
TEST_F(SignInModel, MaskingAndByteLimit) {
    Set(381, 3, 1);
    Set(5163, 8, 1); // mode flag 0: settings 5165, 5169, 5171, 5173
    Set(5165, 8, 1);
    Set(5169, 8, 1);
    Set(5171, 8, 1);
    Set(5173, 8, 0);
    std::vector<WPARAM> masks;
    bool passwordStyle = false;
    std::u16string typed;
    EXPECT_EQ(PromptWith({act::Call([&](HWND d) {
                              for (int id : {1343, 3523}) {
                                  masks.push_back(WPARAM(
                                      SendDlgItemMessageW(d, id, EM_GETPASSWORDCHAR, 0, 0)));
                              }
                              passwordStyle =
                                  (GetWindowLongW(GetDlgItem(d, 1347), GWL_STYLE) & ES_PASSWORD) &&
                                  (GetWindowLongW(GetDlgItem(d, 3532), GWL_STYLE) & ES_PASSWORD);
                          }),
                          act::Type(1343, u"abcdefghijklmnopqrstuvwxyz"),
                          act::Call([&](HWND d) { typed = FieldText(d, 1343); }),
                          act::Cancel()}),
              -1);
    EXPECT_EQ(masks, (std::vector<WPARAM>{u'*', 0}));
    EXPECT_TRUE(passwordStyle); // the templates mask the password fields
    EXPECT_EQ(typed, u"abcdefghijklmnopqrst"); // 20 bytes at most on this model
}

// Help: the help button opens the dialog's context, F1 a control's help id,
// from the driver's help file.
TEST_F(SignIn, Help) {
    vt::PrinterFixture withHelp = Fixture(u"Vast Help");
    withHelp.helpFile = u"VAST.CHM";
    vt::AddPrinter(withHelp);
    HANDLE printer = OpenAs(u"Vast Help", PRINTER_ALL_ACCESS);
    ASSERT_NE(printer, nullptr);
    vt::QueueDialogScript(kTemplate, {act::Click(1341), act::Help(1343), act::Help(3552),
                                      act::Help(1091), act::Cancel()});
    EXPECT_EQ(docev_PromptAtPrintTime(&dm_, &dd_, set_, printer), -1);
    std::vector<ULONG_PTR> ids;
    for (const auto& call : vt::HelpCalls()) {
        EXPECT_EQ(call.kind, vt::HelpRecord::HtmlHelp);
        EXPECT_EQ(call.file, u"C:\\drv\\VAST.CHM");
        ids.push_back(call.data);
    }
    EXPECT_EQ(ids, (std::vector<ULONG_PTR>{42730, 40080, 42710, 1530}));
}

// Cancel tells the document is not printed and the prompt cancels it.
TEST_F(SignIn, CancelCancelsTheDocument) {
    SetText(5174, u"before");
    EXPECT_EQ(PromptWith({act::Type(1343, u"alice"), act::Cancel()}), -1);
    ASSERT_EQ(vt::MessageBoxTranscript().size(), 1u);
    EXPECT_EQ(vt::MessageBoxTranscript()[0].text, ResourceText(5192));
    EXPECT_EQ(vt::MessageBoxTranscript()[0].caption, ResourceText(265));
    EXPECT_EQ(Text(5174), u"before"); // the job's settings untouched
    vt::ClearMessageBoxes();
    EXPECT_EQ(PromptWith({act::Click(1091)}), -1);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{ResourceText(5192)});
}

TEST_F(SignIn, CancelFailsStartDoc) {
}

// A fax job is limited to kind 0 with the radios disabled; a user name
// shorter than the driver data's minimum is refused with message 425, and
// the field, focused again, is emptied (what the user types next, perhaps
// the password meant for the next field, never joins the refused text);
// a character outside the rule likewise. The stored name stays until a
// good one is signed in.
TEST_F(SignInModel, FaxKindAndRefusedNames) {
    Set(5183, 8, 1);
    Set(381, 3, 0);
    SetText(5174, u"stored");
    std::vector<std::u16string> afterRefusal;
    const int result = PromptWith({
        act::Call([&](HWND d) {
            EXPECT_TRUE(IsDlgButtonChecked(d, 3552));
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 3552)));
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 3553)));
            EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, 1343)));
        }),
        act::Type(1343, u"abc"), act::Focus(3523), // kill focus: refused
        act::Call([&](HWND d) {
            afterRefusal.push_back(FieldText(d, 1343));
            EXPECT_EQ(GetFocus(), GetDlgItem(d, 1343)) << "the refused field has the focus";
            EXPECT_EQ(Text(5174), u"stored");
        }),
        act::Type(1343, u"ab\"cd"), act::Click(1092), // sign-in refused too
        act::Call([&](HWND d) {
            afterRefusal.push_back(FieldText(d, 1343));
            EXPECT_EQ(GetFocus(), GetDlgItem(d, 1343)) << "the refused field has the focus";
        }),
        act::Type(1343, u"abcd"), act::Click(1092),
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(afterRefusal, (std::vector<std::u16string>{u"", u""}));
    const std::vector<std::u16string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const std::u16string& box : boxes) {
        EXPECT_NE(box.find(u"User name"), std::u16string::npos) << vast::Utf16ToUtf8(box);
        EXPECT_NE(box.find(u"from 4 to 20"), std::u16string::npos) << vast::Utf16ToUtf8(box);
    }
    EXPECT_EQ(Text(5174), u"abcd");
    EXPECT_EQ(Get(5183), 0u);
}

// A short user name is refused as the user moves on to the password field;
// the user field takes the focus back, emptied, and the password the user
// types next lands in it. When the same password is then typed into its
// own field, signing in refuses the name with its own message and empties
// the field again: the password never becomes the user name, which the
// job and the user's saved record keep in the clear. The next name signs
// in, and the password is kept only in the record's secret.
TEST_F(SignInModel, APasswordTypedIntoTheUserFieldNeverBecomesTheName) {
    Set(5183, 8, 0);
    Set(381, 3, 1);
    SetText(5174, u"stored");
    std::vector<std::u16string> userField;
    const int result = PromptWith({
        act::Type(1343, u"ab"), act::Focus(1347), // too short: refused
        act::Call([&](HWND d) {
            EXPECT_EQ(GetFocus(), GetDlgItem(d, 1343)) << "the refused field has the focus";
        }),
        act::Type(1343, u"pw1234"),                            // meant for the password
        act::Focus(1347), act::Type(1347, u"pw1234"), act::Click(1092),
        act::Call([&](HWND d) {
            userField.push_back(FieldText(d, 1343));
            EXPECT_EQ(GetFocus(), GetDlgItem(d, 1343)) << "the refused field has the focus";
        }),
        act::Type(1343, u"alice"), act::Click(1092),
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(userField, (std::vector<std::u16string>{u""}));
    const std::vector<std::u16string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find(u"from 4 to 20"), std::u16string::npos) << vast::Utf16ToUtf8(boxes[0]);
    EXPECT_EQ(boxes[1], ResourceText(9331));
    EXPECT_EQ(Text(5174), u"alice");
    // The saved record holds the password nowhere in the clear.
    const std::vector<BYTE> stored = UserValue(USR_VALUE_NAME);
    ASSERT_EQ(stored.size(), size_t(USERSETTINGINFO_SIZE));
    const std::u16string password = u"pw1234";
    const auto* bytes = reinterpret_cast<const char*>(password.data());
    const std::string wide(bytes, bytes + password.size() * sizeof(char16_t));
    EXPECT_EQ(std::string(stored.begin(), stored.end()).find(wide), std::string::npos);
    EXPECT_EQ(std::string(stored.begin(), stored.end()).find("pw1234"), std::string::npos);
    EXPECT_FALSE(UserValue(USR_SECRET_NAME).empty());
}

// A setting 381 of 1 lets a fax job choose its kind.
TEST_F(SignInModel, FaxJobMayChooseWith381) {
    Set(5183, 8, 1);
    Set(381, 3, 1);
    bool enabled = false;
    EXPECT_EQ(PromptWith({act::Call([&](HWND d) {
                              enabled = IsWindowEnabled(GetDlgItem(d, 3553)) &&
                                        IsDlgButtonChecked(d, 3553);
                          }),
                          act::Cancel()}),
              -1);
    EXPECT_TRUE(enabled);
}

// ---- The component ----------------------------------------------------------------

class SignInComponent : public SignInModel {
  protected:
    void SetUp() override {
        SignInModel::SetUp();
        namespace fs = std::filesystem;
        const fs::path link = HostFile("c/drv/libsignincomtest.so");
        fs::remove(link);
        fs::create_symlink(fs::path(vt::LibraryDir()) / "libsignincomtest.so", link);
        module_ = LoadLibraryW(u"C:\\drv\\SIGNINCOMTEST.DLL");
        ASSERT_NE(module_, nullptr);
        create_ = reinterpret_cast<HRESULT (*)(const IID*, void**)>(
            GetProcAddress(module_, "SIGNINTEST_Create"));
        ASSERT_NE(create_, nullptr);
        Call<int (*)()>("SIGNINTEST_Clear")();
        auto create = create_;
        vt::RegisterComClass(CLSID_VastSignIn, CLSCTX_INPROC_SERVER,
                             [create](REFIID riid, void** ppv) { return create(&riid, ppv); });
    }
    void TearDown() override {
        vt::RegisterComClass(CLSID_VastSignIn, CLSCTX_INPROC_SERVER,
                             [](REFIID, void** ppv) {
                                 *ppv = nullptr;
                                 return HRESULT(REGDB_E_CLASSNOTREG);
                             });
        if (module_) {
            EXPECT_EQ(Call<int (*)()>("SIGNINTEST_Clear")(), 0); // every object released
            FreeLibrary(module_);
        }
        SignInModel::TearDown();
    }
    template <typename F> F Call(const char* name) {
        return reinterpret_cast<F>(GetProcAddress(module_, name));
    }
    void Answer(const std::string& bytes, HRESULT result = S_OK) {
        Call<void (*)(const char*, uint32_t, int32_t)>("SIGNINTEST_SetAnswer")(
            bytes.data(), uint32_t(bytes.size()), result);
    }
    std::string Log() { return Call<const char* (*)()>("SIGNINTEST_Log")(); }
    int Ask() { return docev_AskSignInComponent(nullptr, &dm_, &dd_, set_->main); }

    HMODULE module_ = nullptr;
    HRESULT (*create_)(const IID*, void**) = nullptr;
};

// With the component installed and chosen, no dialog shows: the component
// is told the three fields and its answers land in 5174, 5176 and 5175 (the
// password encoded on this model).
TEST_F(SignInComponent, AnswersLandInTheSettings) {
    Set(5186, 1, 1);
    Set(5164, 8, 0);
    Set(5183, 8, 1);
    Answer(std::string("UserName=alice\0Account=acct\0Password=pw12\0", 43));
    EXPECT_EQ(Prompt(), 1);
    EXPECT_EQ(vt::UnscriptedCount(), 0u);
    EXPECT_EQ(Text(5174), u"alice");
    EXPECT_EQ(Text(5176), u"acct");
    EXPECT_EQ(Text(5175), u"cHcxMg==");
    EXPECT_EQ(Get(5164), 1u);
    EXPECT_EQ(Get(5183), 0u);
    EXPECT_EQ(Log(),
              "describe UserName: Allowed characters: "
              "20-21,23-7E,A1-DF,8140-84BE,889F-9FFC,E040-EAA4|User name|"
              "The name the printer's job accounting knows you by.||\n"
              "describe Account: Allowed characters: 20-21,23-7E|Account|"
              "The account the job is counted to.||\n"
              "describe Password: Allowed characters: 20-21,23-7E|Password|"
              "The password is sent to the printer with the job only.||\n"
              "ask UserName|Account|Password||\n");
}

// Answers are read only within their 1,024 bytes; a malformed one, or a
// failing component, fails the prompt and the document.
TEST_F(SignInComponent, MalformedAnswersFail) {
    const std::string kGood("UserName=a\0Account=b\0Password=c\0", 33);
    struct Case {
        const char* what;
        std::string answer;
        HRESULT result;
    } cases[] = {
        {"no equals sign", std::string("UserName=a\0Account\0Password=c\0", 31), S_OK},
        {"two entries", std::string("UserName=a\0Account=b\0", 21), S_OK},
        {"another name", std::string("UserName=a\0Password=c\0Account=b\0", 33), S_OK},
        {"unterminated", std::string(SIGNIN_ANSWER_BYTES, 'x'), S_OK},
        {"third unterminated",
         std::string("UserName=a\0Account=b\0", 21) + "Password=" +
             std::string(SIGNIN_ANSWER_BYTES - 30, 'p'),
         S_OK},
        {"component failed", kGood, E_FAIL},
    };
    for (const Case& c : cases) {
        SetText(5174, u"before");
        Answer(c.answer, c.result);
        EXPECT_EQ(Ask(), -1) << c.what;
    }
    Answer(kGood);
    EXPECT_EQ(Ask(), 1);
    EXPECT_EQ(Text(5174), u"a");
    // A description refused, or no component: -1, and the prompt cancels.
    Call<void (*)(int32_t)>("SIGNINTEST_SetDescribeResult")(E_FAIL);
    EXPECT_EQ(Ask(), -1);
    Set(5186, 1, 1);
    EXPECT_EQ(Prompt(), -1);
    EXPECT_EQ(vt::UnscriptedCount(), 0u); // no fallback to the dialog
}

} // namespace
