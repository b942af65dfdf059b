import { html, nothing } from '/third_party/lit-html/lit-html.js';
import { send } from '/kit/bridge.js';
import { dialog } from '/kit/dialog.js';
import { toggleSwitch } from '/kit/switch.js';

const OTHERS = 'others';

// The Others tab: the product picture, the restore card and its confirmation, the battery notice switch.
export function otherSettingsPanel(view) {
  const o = view.others;
  if (!o) return nothing;
  return html`<div class="others">
    <img class="others-picture" src=${o.image} alt="" width="245" height="450">
    <div class="others-cards">
      <div class="others-card">
        <div class="others-card-text">
          <h2 class="others-title">${o.texts.title}</h2>
          <p class="others-tip">${o.texts.tip}</p>
        </div>
        <button type="button" class="kit-button kit-button-primary others-button" data-action="openRestore"
          @click=${() => send(OTHERS, 'openRestore')}>${o.texts.button}</button>
      </div>
      <div class="others-card" data-card="batteryNotices">
        <div class="others-card-text">
          <h2 class="others-title" id="others-battery-title">${o.batteryNotices.title}</h2>
          <p class="others-tip" id="others-battery-tip">${o.batteryNotices.tip}</p>
        </div>
        ${toggleSwitch({ on: o.batteryNotices.on, labelledBy: 'others-battery-title', describedBy: 'others-battery-tip',
          onToggle: () => send(OTHERS, 'toggleBatteryNotices') })}
      </div>
    </div>
  </div>
  <div class="others-dialog" aria-busy=${o.busy ? 'true' : 'false'}>${dialog({
    id: 'restore', open: o.dialogOpen, title: o.texts.title, width: 360, onClose: () => send(OTHERS, 'cancelRestore'),
    body: html`<p class="others-confirm">${o.texts.confirm}</p>${o.failed
      ? html`<p class="others-failed" role="alert">${o.texts.failed}</p>` : nothing}`,
    actions: [{ text: o.texts.cancel, onClick: () => send(OTHERS, 'cancelRestore'), disabled: o.busy },
      { text: o.texts.restore, variant: 'danger', disabled: o.busy, onClick: () => send(OTHERS, 'confirmRestore') }],
  })}</div>`;
}
