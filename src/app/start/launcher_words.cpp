#include "app/start/launcher_words.h"

#include "app/config/config_dialog.h"
#include "engine/hook_slot.h"
#include "engine/system.h"
#include "platform/win32.h"

#include <cstring>
#include <string_view>

namespace dunvel::launcher_words {
namespace {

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
};

std::string utf8_of(const std::string& cp932) {
    const std::u16string wide = MultiByteToWString(cp932.c_str(), -1, &MultiByteToWideChar, 932);
    return WStringToMultiByte(CP_UTF8, wide.c_str(), -1);
}

// The content's wording (code page 932) of a launcher word, else empty.
std::string worded(const char* japanese) {
    if (!japanese) return {};
    for (const entry_t& e : kWords)
        if (std::strcmp(e.japanese, japanese) == 0) return wording_slot().call_or(std::string(), e.id);
    return {};
}

}  // namespace

wording_t set_wording(wording_t wording) { return wording_slot().set(wording); }

std::span<const entry_t> Words() { return kWords; }

std::string Word(const char* japanese) {
    const std::string content = worded(japanese);
    return content.empty() ? std::string(japanese ? japanese : "") : utf8_of(content);
}

std::string WordSjis(const char* japanese) {
    const std::string content = worded(japanese);
    return content.empty() ? config::Sjis(japanese) : content;
}

std::string WordSjis(const char* japanese, std::initializer_list<std::string> args) {
    const std::string text = WordSjis(japanese);
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        // A double-byte character's second byte may look like a brace.
        const auto byte = static_cast<unsigned char>(text[at]);
        if (((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) && at + 1 < text.size()) {
            out += text.substr(at, 2);
            ++at;
            continue;
        }
        if (text[at] == '{' && at + 2 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9' && text[at + 2] == '}') {
            const size_t index = static_cast<size_t>(text[at + 1] - '0');
            if (index < args.size()) out += *(args.begin() + index);
            at += 2;
            continue;
        }
        out += text[at];
    }
    return out;
}

}  // namespace dunvel::launcher_words
