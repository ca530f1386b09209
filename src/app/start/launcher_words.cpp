/*
 * Turns a fixed Japanese word of the launcher into the game's language. The Japanese text itself
 * is the key: worded() looks it up in kWords, takes the id beside it and asks the installed
 * wording function for that id. An empty result makes the callers fall back to the Japanese text.
 * Wordings arrive in code page 932, so WordSjis hands them on unchanged, while Word converts them
 * to UTF-8. Nothing is cached here, so a newly installed wording counts from the next request on.
 */
#include "app/start/launcher_words.h"

#include "app/config/config_dialog.h"
#include "engine/hook_slot.h"
#include "engine/system.h"
#include "platform/win32.h"

#include <cstring>
#include <string_view>

namespace dunvel::launcher_words {
namespace {

// A function-local static is built at its first use, so set_wording also works when it is called
// while the statics of other files are still being built.
hook_slot<wording_t>& wording_slot() {
    static hook_slot<wording_t> slot{"app/start/launcher_words.Wording"};
    return slot;
}

constexpr entry_t kWords[] = {
    // The start dialog.
    {100, "お知らせ"},
    {101, "環境設定"},
    {102, "マニュアルの表示"},
    {103, "データを読み込んでいます..."},
    {104, "ゲームを開始します"},
    {105, "ブラウザで開く"},
    {106, "エラー"},
    {107, "確認"},
    {108, "マニュアルを開けませんでした。\r\n"},
    {109, "マニュアルが見つかりません。\r\n"},
    {110, "対応している解像度がありません。\r\nこのままでは動作しないと思われます。\r\n\r\n"
          "　「フルスクリーンで表示」\r\n　「D3D9On12を優先する」\r\n\r\n等を変更してみてください。"
          "\r\n\r\n\r\nこのままゲームを起動しますか？"},
    // The settings page's labels and lists.
    {120, "フルカラーで表示(&C)"},
    {121, "フルスクリーンで表示(&F)"},
    {122, "解像度(&R)"},
    {123, "解像度を戻す"},
    {124, "最高品質の解像度に設定する"},
    {125, "標準的な設定にする"},
    {126, "垂直同期を行う(&V)"},
    {127, "ハードウェアカーソルを使用する(&H)"},
    {128, "DWMコンポジションを無効にする(&D)"},
    {129, "D3D9On12を優先する(&T)"},
    {130, "シェーダを使用する(&S)"},
    {131, "ミップマップを使用する(&M)"},
    {132, "マウスホイールを使用する(&W)"},
    {133, "ムービーを再生しない(&O)"},
    {134, "ムービーを新しい方式で再生する(&E)"},
    {135, "ゲームパッドを使用する(&P)"},
    {136, "インターネットに接続する(&N)"},
    {137, "起動時にアップデートをチェックする(&U)"},
    {138, "ユーザー名"},
    {139, "パスワード"},
    {140, "クリア"},
    {141, "ログインテスト"},
    {142, "このページを初期設定に戻す"},
    {143, "自動"},
    {144, "選ぶ"},
    {145, "#{0} のディスプレイモニタで最高品質の解像度に設定する"},
    {146, "このページの設定を全て初期設定に戻しますか？"},
    {147, "対応している解像度がありません。"},
    {148, "（フルスクリーン不可）"},
    {149, "（標準より横に長い）"},
    {150, "（標準より縦に長い）"},
    {151, "接続中"},
    {152, "選択してください"},
    {153, "ログイン中です…"},
    {154, "本当にクリアしても良いですか？"},
    {155, "ログインに成功しました"},
    // The settings page's help texts.
    {160, "画面全体を使ってゲームをプレイします。"},
    {161, "最大の色数でゲームをプレイします。\r\nチェックを外すと画質は若干落ちますが、動作が軽くなることがあります。"},
    {162, "ゲーム画面の解像度を選びます。\r\n下の方ほど高品質ですが、速度が低下することがあります。"},
    {163, "解像度の設定を初期設定に戻します。"},
    {164, "画面モードの各設定を初期設定に戻します。"},
    {165, "画面モードの各設定を現在のデスクトップと同じにします。\r\n液晶ディスプレイや高解像度でゲームを楽しみたい方向けですが、高速なビデオカードが必要です。"},
    {166, "表示速度をディスプレイ機器の垂直同期に合わせます。"},
    {167, "ハードウェアカーソル機能がある場合、使用することでカーソルの動きをスムーズにします。\r\nマウスカーソルがうまく動かない場合や、マウスを動かしている間ゲーム進行が止まる場合は無効にしてみてください。"},
    {168, "シェーダ機能を有効にし描画品質を向上させます。\r\n正常に表示されない場合は無効にしてみてください。"},
    {169, "ゲームパッドで操作できるようにします。"},
    {170, "使用するゲームパッドを選択します。"},
    {171, "マウスホイールによる操作を受け付けます。"},
    {172, "特定の環境における問題を回避するために、ムービーを再生しません。"},
    {173, "ムービーを新しい方式で再生します。\r\n再生できない場合は従来の方法で再生します。"},
    {174, "ミップマップ機能を有効にし描画品質を向上させます。\r\n正常に表示されない場合やビデオメモリが少ない場合は無効にしてみてください。"},
    {175, "Desktop Window Manager による画面合成を無効にします。\r\nフレーム遅延を軽減出来る場合がありますが、Aeroも無効になります。\r\nOSの設定がすでに無効になっている場合は何も起こりません。"},
    {176, "Direct3D9On12での動作を優先します。\r\n正常に動作しない場合や妙に遅い場合に有効にしてみてください。"},
    {177, "インターネットに接続してオンライン機能を使用します。"},
    {178, "起動時に最新のアップデートがないかチェックします。"},
    {179, "登録されたユーザー名を入力します。"},
    {180, "登録されたパスワードを入力します。"},
    {181, "接続テストを行います。"},
    {182, "ログイン情報をクリアします"},
    // The start-up's network question.
    {190, "起動時にインターネットで最新の情報を受け取ることが出来ます。\r\n"
          "インターネットに接続するように設定しますか？"},
    // The settings dialog the game opens: its frame, tabs and pages. Its
    // caption, reset button and questions share the launcher's words.
    {200, "閉じる"},
    {201, "サウンド"},
    {202, "メッセージ"},
    {203, "ボイス"},
    {204, "その他"},
    {205, "動作環境"},
    {210, "メッセージ表示速度"},
    {211, "遅い"},
    {212, "速い"},
    {213, "自動送り"},
    {214, "速度(\?\?\?)"},
    {215, "速度({0})"},
    {216, "背景の濃さ"},
    {217, "未読メッセージも早送りする"},
    {218, "早送りをできるだけ解除しない"},
    {219, "ルビを表示する"},
    {220, "台詞以外を読み飛ばす"},
    {221, "既読メッセージは色を変えて表示する"},
    {222, "ボタンを自動的に隠す"},
    {223, "メッセージウィンドウ内のフォント"},
    {224, "変更"},
    {225, "縦方向の位置"},
    {226, "調整"},
    {227, "鈍速"},
    {228, "低速"},
    {229, "普通"},
    {230, "高速"},
    {231, "超速"},
    {232, "メッセージ表示のサンプルです。"},
    {233, "標準設定に戻しますか？"},
    {234, "メッセージ文字の縦方向の位置の調整"},
    {235, "標準に戻す"},
    {236, "キャンセル"},
    {240, "マウスカーソル自動移動"},
    {241, "説明ウィンドウ"},
    {242, "表示まで ?秒"},
    {243, "表示まで {0}秒"},
    {244, "マウスカーソル"},
    {245, "画面偽装      ゲーム中にF1を押すと偽装します"},
    {246, "ウィンドウ"},
    {247, "フルスクリーン"},
    {248, "3D処理"},
    {249, "フィルタ(min)"},
    {250, "フィルタ(max)"},
    {251, "画像を再利用し高速化する"},
    {252, "非アクティブ時に一時停止する"},
    {253, "シナリオパートのエフェクトを有効化"},
    {254, "戦闘"},
    {255, "バトル中のスキップを常時有効"},
    {256, "ユニット情報の表示を常時有効"},
    {257, "遭遇時にびっくりして立ち止まる"},
    {258, "整頓"},
    {259, "瞬時"},
    {260, "中速"},
    {261, "偽装しない"},
    {262, "全面真っ黒にする"},
    {263, "メモ帳を装う"},
    {264, "タスクトレイに格納"},
    {265, "なし"},
    {266, "線形"},
    {267, "異方性(x2)"},
    {268, "異方性(x4)"},
    {269, "異方性(x8)"},
    {270, "異方性(x16)"},
    {271, "整頓しない"},
    {272, "ダンジョンでは整頓しない"},
    {273, "整頓できる"},
    {274, "自動で整頓する"},
    {280, "ボリューム"},
    {281, "マスター"},
    {282, "ミュート"},
    {283, "音楽"},
    {284, "効果音"},
    {285, "音声"},
    {286, "バックボイス"},
    {287, "音声をさらに大きくする"},
    {290, "キャラクター"},
    {291, "その他（男性）"},
    {292, "その他（女性）"},
    {293, "まとめて切り替え"},
    {294, "女性"},
    {295, "男性"},
    {296, "メッセージを進めるとき、音声を止める"},
    {297, "オルレーテ・ヴァルシュ"},
    // The update's and the screenshot upload's dialogs and questions.
    {320, "環境設定でアップデートのチェックを行わないようにすることが出来ます。"},
    {321, "アップデートを中断しますか？"},
    {322, "スクリーンショットの投稿"},
    {323, "タイトル"},
    {324, "ネタバレ扱いにする（サムネイルに表示されません）"},
    {325, "送信する"},
    {326, "タイトルを入力してください。"},
    {327, "ネタバレ属性：あり"},
    {328, "ネタバレ属性：なし"},
    {329, "この内容でアップロードしてもよろしいですか？"},
    {330, "\nデータをアップロード中です..."},
    {300, "周波数"},
    {301, "メモリ"},
    {302, "ドライブ"},
    {303, "空き容量"},
    {304, "/ 総容量"},
    {305, "ビデオカード"},
    {306, "バージョン"},
    {307, "サウンドカード"},
    {308, "詳細表示(&V)"},
    {309, "コピー(&C)"},
};

// Goes through UTF-16, the common ground of the two code pages.
std::string utf8_of(const std::string& cp932) {
    const std::u16string wide = MultiByteToWString(cp932.c_str(), -1, &MultiByteToWideChar, 932);
    return WStringToMultiByte(CP_UTF8, wide.c_str(), -1);
}

// The content's wording (code page 932) of a launcher word, else empty.
std::string worded(const char* japanese) {
    // Keeps null out of strcmp; the callers see it as a word without a wording.
    if (!japanese) return {};
    // The whole text is compared: "フルスクリーン" finds 247 and not 121, whose text goes on with
    // "で表示(&F)".
    for (const entry_t& e : kWords)
        if (std::strcmp(e.japanese, japanese) == 0) return wording_slot().call_or(std::string(), e.id);
    // A text outside the table gives the same empty result as a missing wording, so one fallback
    // in the callers serves both cases.
    return {};
}

}  // namespace

wording_t set_wording(wording_t wording) { return wording_slot().set(wording); }

std::span<const entry_t> Words() { return kWords; }

// An empty wording counts as none, so content cannot blank out a word. Null comes back as an empty
// string.
std::string Word(const char* japanese) {
    const std::string content = worded(japanese);
    return content.empty() ? std::string(japanese ? japanese : "") : utf8_of(content);
}

// The wording is already in code page 932 and is returned as it came; the fallback is UTF-8 source
// text and has to be converted first.
std::string WordSjis(const char* japanese) {
    const std::string content = worded(japanese);
    return content.empty() ? config::Sjis(japanese) : content;
}

// Asks by id and bypasses worded(): a lookup by the text "お知らせ" would find entry 100, the tab, and
// return the wrong wording.
std::string NoticeCaptionSjis() {
    const std::string content = wording_slot().call_or(std::string(), kNoticeCaptionId);
    return content.empty() ? config::Sjis("お知らせ") : content;
}

// Places are looked for in the translated text, so a translation may move or repeat them. With
// "速度({0})" and the argument "5" the result is "速度(5)". The arguments are copied without being
// scanned, so a "{1}" inside one stays as it is.
std::string WordSjis(const char* japanese, std::initializer_list<std::string> args) {
    const std::string text = WordSjis(japanese);
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        // A double-byte character's second byte may look like a brace.
        const auto byte = static_cast<unsigned char>(text[at]);
        // Bytes 0x81 to 0x9F and 0xE0 to 0xFC begin a two-byte character, which is copied whole.
        // "ボ" is 0x83 0x7B, and 0x7B alone would read as "{". A lead byte at the very end of the
        // text has no partner and is copied below as a single byte.
        if (((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) && at + 1 < text.size()) {
            out += text.substr(at, 2);
            ++at;
            continue;
        }
        // A place is exactly three bytes with one digit, so "{10}" or an unclosed "{1" is copied
        // as plain text.
        if (text[at] == '{' && at + 2 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9' && text[at + 2] == '}') {
            const size_t index = static_cast<size_t>(text[at + 1] - '0');
            // A place without an argument vanishes: "{3}" with one argument adds nothing.
            if (index < args.size()) out += *(args.begin() + index);
            // Together with the loop's own step this moves past the three bytes of the place.
            at += 2;
            continue;
        }
        out += text[at];
    }
    return out;
}

}  // namespace dunvel::launcher_words
